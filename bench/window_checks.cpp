// The window's pace: one second's event checks (screen::kChecksPerSecond)
// should take one second of wall time while the CPU stays close to idle. Needs an X display (the
// window bench runs it under Xvfb). The same count on a headless console,
// in the same run, is the baseline for the CPU figure.

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "screen/console.h"
#include "platform/headless/headless.h"
#include "screen/services.h"
#include "platform/window/window.h"

namespace {

constexpr std::uint64_t kChecks = screen::checksIn(1.0);

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Figures {
  double wall, cpu;
};

Figures beat(screen::Run& run) {
  const screen::ActiveConsole active(run);
  const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (std::uint64_t i = 0; i < kChecks; ++i) PbCheckTrapMsg();
  // As a program's end: the pace lets the checks run ahead of the wall clock
  // until something must come at its time.
  run.flush();
  return Figures{seconds(CLOCK_MONOTONIC) - wall0, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0};
}

void print(const char* what, const Figures& f) {
  std::printf("%llu event checks, %-34s wall %.3f s, cpu %.3f s (cpu/wall %.3f)\n",
              static_cast<unsigned long long>(kChecks), what, f.wall, f.cpu, f.wall > 0 ? f.cpu / f.wall : 0.0);
}

}  // namespace

int main() {
  std::unique_ptr<platform::window::WindowBackend> window;
  try {
    window = platform::window::WindowBackend::open("window checks", "window-checks");
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "window_checks: cannot open a window: %s\n", e.what());
    return 1;
  }
  auto console = std::make_unique<screen::Console>();
  screen::Run run(*console, *window);
  Figures first{}, steady{};
  try {
    // The first round shows the console's first frame; the second shows none.
    first = beat(run);
    steady = beat(run);
  } catch (const screen::ProgramEnd&) {
    std::fprintf(stderr, "window_checks: the window was closed\n");
    return 1;
  }
  platform::headless::HeadlessBackend headless;
  auto bare = std::make_unique<screen::Console>();
  screen::Run bareRun(*bare, headless);
  const Figures baseline = beat(bareRun);
  print("window, first second (one frame):", first);
  print("window, next second (no frame):", steady);
  print("headless (baseline):", baseline);
  if (baseline.cpu > 0)
    std::printf("window cpu / headless cpu: first %.1f x, next %.1f x\n", first.cpu / baseline.cpu,
                steady.cpu / baseline.cpu);
  return 0;
}
