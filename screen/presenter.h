// What the backend was last given of a console: the frame with the changed
// rectangle rendered into it, and what the screen said in it. The one owner
// of the frame boundary: it renders, works out once what is new, and hands
// the backend the picture and what the screen says. When a frame is shown
// is the pace's business (screen/pace.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen/backend.h"
#include "screen/geometry.h"
#include "screen/screen_text.h"
#include "screen/table_text.h"

namespace screen {

class Console;

class Presenter {
 public:
  Presenter(Console& console, Backend& backend);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Shows what changed since the last frame shown; the first frame whole,
  // whatever the console says changed, for the backend has shown nothing of
  // it yet. Gives the backend what the screen says when its lines differ
  // from the last ones given or something is to be heard.
  void show();
  // What the screen said at the last frame shown.
  const ScreenSays& says() const { return says_; }
  // The labels of the table whose text the screen's says carry.
  void setTable(TableLabels labels) {
    table_ = std::move(labels);
    textsShown_ = false;
  }

 private:
  Console& console_;
  Backend& backend_;
  std::unique_ptr<Frame> frame_;
  bool shownOnce_ = false;
  std::vector<ScreenText> shownTexts_;   // the texts at the last frame shown
  bool textsShown_ = false;
  std::uint64_t textsMark_ = 0;          // the console's texts mark then
  std::vector<std::string> linesGiven_;  // the lines' texts the backend has
  ScreenSays says_;
  TableLabels table_;
};

}  // namespace screen
