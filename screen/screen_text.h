// What a learner can read on the screen, as text: for screen readers,
// reading aloud, the readouts for a spreadsheet, and tests.
#pragma once

#include <string>
#include <vector>

#include "screen/geometry.h"

namespace screen {

// One text on the screen: a run of characters on the text grid, or a text
// drawn on the graphics plane that is still there.
struct ScreenText {
  std::string text;  // UTF-8
  Rect box;          // its pixels on the frame
  int colour = 0;    // palette number
  bool onGrid = false;
  bool operator==(const ScreenText&) const = default;
};

// Texts whose boxes overlap vertically, left to right.
struct TextLine {
  std::vector<ScreenText> entries;
  // The entries' texts with a space between.
  std::string text() const;
};

// The lines in reading order: texts whose boxes overlap vertically (also
// through a third) form one line, read left to right; lines run top to
// bottom.
std::vector<TextLine> linesOf(std::vector<ScreenText> texts);

// `now` less what `before` already had: a text counts as new unless the same
// text stood there before, or one of the same text and colour went away
// meanwhile (a label that moved with its point).
std::vector<ScreenText> newTexts(const std::vector<ScreenText>& before, const std::vector<ScreenText>& now);

// What the screen says at a frame shown: its lines, what is new since the
// frame before, and what a learner must hear of it.
struct ScreenSays {
  std::vector<TextLine> lines;
  std::vector<ScreenText> news;
  std::string announcement;
};

// What a learner must hear of the `news` on a screen of `lines`: each line
// that holds news, in reading order; a line whose first text is old (a
// row's label) as that label and the new texts after it, a new line whole.
// A lone character (a corner's name in the figure) is no news to say.
std::string announcement(const std::vector<TextLine>& lines, const std::vector<ScreenText>& news);

// `says` as the page takes it: {"lines":[["時間","0.1"],...],"say":"..."},
// each line its entries' texts.
std::string toJson(const ScreenSays& says);

}  // namespace screen
