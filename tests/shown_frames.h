// Every frame the pace shows, held against the console's whole picture. The
// pace renders only the changed rectangle into the frame it shows, and the
// window and the page repaint only that rectangle, so a pixel whose picture
// changed outside it stays stale on the learner's screen. This backend finds
// the first such pixel. It forwards the clock and the keys to `inner`; with
// none it has a clock that stands still and no keys (for a console that never
// waits for a key: run the console on it, draw, then show with Run::flush()).
// Header only: the fuzz targets use it too.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "screen/backend.h"
#include "screen/console.h"

namespace testing_frames {

class ShownFrameCheck : public screen::Backend {
 public:
  explicit ShownFrameCheck(const screen::Console& console, screen::Backend* inner = nullptr)
      : console_(console), inner_(inner) {}

  double now() override { return inner_ ? inner_->now() : 0.0; }
  void sleepUntil(double when) override {
    if (inner_) inner_->sleepUntil(when);
  }
  bool takeEvents(screen::KeyBuffer& keys) override { return inner_ ? inner_->takeEvents(keys) : true; }
  bool waitEvents(screen::KeyBuffer& keys, double seconds) override {
    return inner_ ? inner_->waitEvents(keys, seconds) : true;
  }
  void present(const screen::Frame& frame, const screen::Rect& changed) override {
    ++frames_;
    console_.render(*whole_);
    for (int i = 0; i < screen::kWidth * screen::kHeight && fault_.empty(); ++i)
      if (frame[i] != (*whole_)[i]) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "frame %llu: pixel %d,%d shows %06X, the picture has %06X; changed rectangle %d,%d %dx%d",
                      static_cast<unsigned long long>(frames_), i % screen::kWidth, i / screen::kWidth,
                      static_cast<unsigned>(frame[i]), static_cast<unsigned>((*whole_)[i]), changed.x, changed.y,
                      changed.w, changed.h);
        fault_ = text;
      }
    if (inner_) inner_->present(frame, changed);
  }

  // The first stale pixel seen, or "".
  const std::string& fault() const { return fault_; }
  unsigned long long frames() const { return frames_; }

 private:
  const screen::Console& console_;
  screen::Backend* const inner_;
  std::unique_ptr<screen::Frame> whole_ = std::make_unique<screen::Frame>();
  std::string fault_;
  unsigned long long frames_ = 0;
};

}  // namespace testing_frames
