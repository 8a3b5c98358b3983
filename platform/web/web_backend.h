// The lesson in a web page: the frame drawn on the page's canvas, the page's
// key presses as the program's keys. The program runs under ASYNCIFY: where
// the window sleeps, this backend hands the browser the time, and the
// browser takes the key presses and paints meanwhile.
//
// The page (web/page.js) provides Module.lessonKeys (key presses not yet
// taken, each { key, code, shift, composing, repeat } as its KeyboardEvent
// has them), Module.lessonWake (set here while waiting: a key press calls it to
// end the wait at once), Module.lessonShow(pixels, top, rows) and
// Module.lessonEnded(); and Module.lessonText(json), what the frame just
// shown says (screen/screen_text.h's toJson), when it has one.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/backend.h"

namespace platform::web {

class WebBackend : public screen::Backend {
 public:
  // Even while the program keeps the page busy, the browser gets its key
  // presses and paints this often.
  static constexpr double kMaxBusySeconds = 0.05;

  WebBackend();

  double now() override;
  void sleepUntil(double when) override;
  bool takeEvents(screen::KeyBuffer& keys) override;
  bool waitEvents(screen::KeyBuffer& keys, double seconds) override;
  void present(const screen::Frame& frame, const screen::Rect& changed) override;
  void presentText(const screen::ScreenSays& says) override;

  // The program has ended: tell the page.
  void ended();

 private:
  void wait(double seconds);
  std::vector<std::uint8_t> rgba_;  // the frame as last shown, as the canvas takes it (RGBA)
  bool shown_ = false;              // the page has been given a frame
  double lastYield_ = 0;
};

}  // namespace platform::web
