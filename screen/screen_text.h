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

// One piece of what a learner hears. A readout is the labelled rows that
// got a new value, each row as its label and the new values, the rows in a
// row together ("時間 3.1 面積 31.0"); any other piece is the new lines in a
// row, whole.
struct Heard {
  std::string words;
  bool readout = false;
  bool operator==(const Heard&) const = default;
};

// What a learner must hear of the `news` on a screen of `lines`: the lines
// that hold news, in reading order, in pieces as above. A line whose first
// text is old (a row's label) is a readout's row; a lone character (a
// corner's name in the figure) is no news to say.
std::vector<Heard> heardOf(const std::vector<TextLine>& lines, const std::vector<ScreenText>& news);

// What the screen says at a frame shown: its lines, what is new since the
// frame before, and what a learner hears of it.
struct ScreenSays {
  std::vector<TextLine> lines;
  std::vector<ScreenText> news;
  std::vector<Heard> heard;
  // The table of readouts on it as text (screen/table_text.h), "" for none.
  std::string table;
  // The pieces heard, a space between: the whole announcement.
  std::string announcement() const;
};

// What the screen says with `now` on it, after a frame that had `before`.
ScreenSays saysOf(const std::vector<ScreenText>& before, const std::vector<ScreenText>& now);

// `says` as the page takes it: {"lines":[["時間","0.1"],...],"say":"...",
// "heard":[{"words":"時間 0.1","readout":true},...],"table":"時間\t面積\n..."},
// each line its entries' texts, "say" the whole announcement, "heard" its
// pieces and "table" the table of readouts as text.
std::string toJson(const ScreenSays& says);

}  // namespace screen
