// The lesson's pause under ASYNCIFY, on a backend whose every sleep truly
// stops the program and resumes it (an unwind and a rewind through the
// loop, as the page's are): ten steps of the pause and a loop of as many
// checks, then the counts as one line of JSON. fast_loops.test.mjs runs it as linked and with the loops'
// fast path (web/asyncify_fast_loops.py); both must count alike.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/services.h"

namespace {

// A clock that moves only when the pace sleeps; each sleep and wait hands
// the time to node's event loop.
class SleepingBackend : public screen::Backend {
 public:
  double now() override { return now_; }
  void sleepUntil(double when) override {
    emscripten_sleep(0);
    ++sleeps;
    now_ = std::max(now_, when);
  }
  bool takeEvents(screen::KeyBuffer&) override { return true; }
  bool waitEvents(screen::KeyBuffer&, double) override {
    emscripten_sleep(0);
    return true;
  }
  void present(const screen::Frame&, const screen::Rect&) override { ++frames; }

  int sleeps = 0, frames = 0;

 private:
  double now_ = 0;
};

}  // namespace

int main() {
  SleepingBackend backend;
  auto console = std::make_unique<screen::Console>();
  screen::Run run(*console, backend);
  const screen::ActiveConsole active(run);
  for (int step = 0; step < 10; ++step) {
    // MoveQ's pause, as the lesson writes it.
    lesson::J = 1;
    do {
      lesson::J = lesson::J + 1;
      PbCheckTrapMsg();
    } while (lesson::J <= 300000);
  }
  // And a loop that counts after the check: a check made twice, at a call
  // or on resuming, shows in the checks against the passes.
  unsigned passes = 0;
  do {
    PbCheckTrapMsg();
    ++passes;
  } while (passes < 3'000'000);
  std::printf("{\"checks\": %llu, \"sleeps\": %d, \"J\": %.0f, \"passes\": %u}\n",
              static_cast<unsigned long long>(console->checks()), backend.sleeps, static_cast<double>(lesson::J), passes);
  return 0;
}
