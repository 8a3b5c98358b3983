/*
 * Renders the console's changed rectangle into a kept frame and hands both to the backend, then
 * works out what the screen says by comparing its texts with the last frame's. While the texts
 * mark stands still, that second half is skipped.
 */
#include "screen/presenter.h"

#include <utility>

#include "screen/console.h"

namespace screen {

Presenter::Presenter(Console& console, Backend& backend)
    : console_(console), backend_(backend), frame_(std::make_unique<Frame>()) {
  frame_->fill(0);
}

Presenter::~Presenter() = default;

void Presenter::show() {
  const Rect taken = console_.takeChanged();
  const Rect changed = shownOnce_ ? taken : kWholeFrame;
  shownOnce_ = true;
  console_.render(*frame_, changed);
  backend_.present(*frame_, changed);
  // The same texts as at the last frame: the same lines, nothing new.
  if (textsShown_ && console_.textsMark() == textsMark_) {
    // Only the news is dropped: lines and table still describe the screen.
    says_.news.clear();
    says_.heard.clear();
    return;
  }
  textsShown_ = true;
  textsMark_ = console_.textsMark();
  std::vector<ScreenText> texts = console_.texts();
  says_ = saysOf(shownTexts_, texts);
  shownTexts_ = std::move(texts);
  says_.table = tableText(says_.lines, table_);
  std::vector<std::string> lines;
  lines.reserve(says_.lines.size());
  for (const TextLine& line : says_.lines) lines.push_back(line.text());
  // A text redrawn in another colour leaves the lines equal but is heard.
  if (lines != linesGiven_ || !says_.heard.empty()) {
    backend_.presentText(says_);
    linesGiven_ = std::move(lines);
  }
}

}  // namespace screen
