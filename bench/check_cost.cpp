// The event check's cost, natively and in the page's WebAssembly: the same
// source built by both (bench/CMakeLists.txt and web/CMakeLists.txt), run
// by web_bench.mjs in the same benchmark run. Two figures, each the best of
// kRuns on a headless backend (a fake clock, so nothing sleeps):
//   pause:  the lesson's pause, 200 steps of 300,000 checks, per check;
//   motion: the lesson from its start to the closing texts (the 200 steps
//           with their drawing), per run.
// Prints them as one line of JSON; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "platform/headless/headless.h"
#include "screen/console.h"
#include "screen/pace.h"
#include "screen/services.h"

namespace {

constexpr int kRuns = 7;
constexpr int kSteps = 200;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Between two pauses the lesson draws the step; here a call the optimizer
// cannot see into stands for that, so that the pause is compiled as the
// lesson's is (the check's count and the loop's test apart) and the page's
// build gives it the same fast path.
void step() {}
void (*volatile g_step)() = step;

// MoveQ's pause, as the lesson writes it, kSteps times.
void pauses() {
  for (int i = 0; i < kSteps; ++i) {
    lesson::J = 1;
    do {
      lesson::J = lesson::J + 1;
      PbCheckTrapMsg();
    } while (lesson::J <= 300000);
    g_step();
  }
}

bool motion() {
  auto console = std::make_unique<screen::Console>();
  platform::headless::KeyScript script;
  script.at(0, "\r");
  const app::HeadlessRun run = app::runHeadless(*console, script);
  return run.end == app::End::NoMoreInput && run.polls == kSteps;
}

// Called through pointers, so that WebAssembly's optimizer cannot inline
// them into main: V8 runs a function as first compiled until it is called
// again, and main is called once.
void (*volatile g_pauses)() = pauses;
bool (*volatile g_motion)() = motion;

}  // namespace

int main() {
  auto console = std::make_unique<screen::Console>();
  platform::headless::HeadlessBackend backend;
  double pause = 1e9, whole = 1e9;
  bool ok = true;
  for (int i = 0; i < kRuns; ++i) {
    double t = 0;
    {
      screen::Run run(*console, backend);
      const screen::ActiveConsole active(run);
      t = seconds();
      g_pauses();
      pause = std::min(pause, seconds() - t);
    }

    t = seconds();
    ok = g_motion() && ok;
    whole = std::min(whole, seconds() - t);
  }
  const double checks = static_cast<double>(kSteps * screen::kStepChecks);
  std::printf("{\"pauseNsPerCheck\": %.3f, \"motionMs\": %.2f, \"runs\": %d, \"ok\": %s}\n", pause / checks * 1e9,
              whole * 1e3, kRuns, ok ? "true" : "false");
  return ok ? 0 : 1;
}
