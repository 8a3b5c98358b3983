// The lesson in a web page: the frame drawn on the page's canvas, the page's
// keys as the lesson's keys, and the event check held to kChecksPerSecond of
// wall time. The program runs under ASYNCIFY: where the window backend
// sleeps, this one yields to the browser, which then takes the keys and
// paints. It shows frames by the same FramePacer as the other backends, on
// the lesson's clock (the event checks, and the time a waiting poll waits),
// so a page the browser holds back shows no half-drawn step as long work:
// its frames are the headless backend's.
//
// The page (web/page.js) provides Module.lessonKeys (key presses not yet
// taken), Module.lessonShow(pixels) and Module.lessonEnded().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/frame_pacer.h"

namespace screen {

// The key a page's key press gives the lesson, from the press's
// KeyboardEvent.key: one typed character as its ASCII byte or Shift-JIS
// code; Enter, Escape, Backspace, Tab and the arrows as the control codes a
// BASIC-era key read returns (13, 27, 8, 9, 0x1E up, 0x1F down, 0x1C right,
// 0x1D left); "" for keys that type nothing and characters Shift-JIS cannot
// hold.
std::string keyFromPage(std::string_view key);

class WebBackend : public Backend {
 public:
  static constexpr std::uint64_t kServiceChecks = 3000;  // about a millisecond
  // One wait of a waiting poll, a display frame long; a key press ends it
  // at once.
  static constexpr int kIdleWaitMs = 16;
  static constexpr int kWaitSliceMs = 100;  // longest wait in a waiting read
  // Behind wall time by more than this (a hidden page, a busy machine), the
  // rate starts afresh instead of racing to catch up.
  static constexpr double kMaxLagMs = 50;
  // Even when behind, the page gets its keys and paints this often.
  static constexpr double kMaxBusyMs = 50;
  // The browser's timers count whole milliseconds: less is not worth a yield.
  static constexpr double kMinSleepMs = 1;

  WebBackend();

  void service(Console& console) override;
  void polled(Console& console, bool gotKey) override;
  void waitForKey(Console& console) override;

  // The program has ended: show the screen as it left it and tell the page.
  void ended(Console& console);

 private:
  // Keys pressed since the last look, into the console's buffer.
  void takeKeys(Console& console);
  // Hand the browser the time, then take the keys it brought in: a sleep
  // for pacing; a wait, which a key press ends early.
  void sleep(Console& console, double ms);
  void wait(Console& console, int ms);
  void keepPace(Console& console);
  void restartRate(const Console& console);
  void show(Console& console, double now);
  double nowMs() const;
  // The clock the frames go by.
  double lessonSeconds(const Console& c) const {
    return static_cast<double>(c.checks) / kChecksPerSecond + waitedMs_ / 1000.0;
  }

  FramePacer pacer_;
  std::unique_ptr<Console::Frame> frame_ = std::make_unique<Console::Frame>();
  std::vector<std::uint8_t> rgba_;  // the frame as the canvas takes it
  double waitedMs_ = 0;  // in waiting polls
  double rateStartMs_ = 0;
  double lastYieldMs_ = 0;
  std::uint64_t rateChecks_ = 0;
  PollWatch pollWatch_;
};

}  // namespace screen
