// The process's peak memory (max RSS) after 10 lesson runs and after 1,000,
// run back to back headless: Enter at each wait, "9" at each quit prompt.
// A ratio near 1 means the runs leave nothing behind.
//
//   replay_memory [runs]    (default 1000; the first figure is always at 10)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"

namespace {

long maxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  constexpr int kEarly = 10;
  if (runs < kEarly) {
    std::fprintf(stderr, "usage: %s [runs >= %d]\n", argv[0], kEarly);
    return 2;
  }
  auto console = std::make_unique<screen::Console>();
  screen::Hooks hooks;

  // Three waits a run: the start screen, the end of the motion, the prompt.
  int run = 1, wait = 0;
  long early = 0;
  const auto start = std::chrono::steady_clock::now();
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    screen::Console& c = r.console();
    if (kind != screen::KeyRead::Wait) return;
    if (++wait % 3 != 0) {
      c.type("\r");
      return;
    }
    if (run == kEarly) early = maxRssKiB();
    c.type(run == runs ? "1" : "9");
    ++run;
  };
  if (app::runHeadless(*console, {}, std::move(hooks)).end != app::End::Ended) {
    std::fprintf(stderr, "replay_memory: the runs did not end on \"1\"\n");
    return 1;
  }
  const long late = maxRssKiB();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("max RSS after %d runs: %ld KiB\n", kEarly, early);
  std::printf("max RSS after %d runs: %ld KiB\n", runs, late);
  std::printf("ratio: %.4f\n", static_cast<double>(late) / static_cast<double>(early));
  std::printf("%d runs in %.1f s (%.3f s a run)\n", runs, seconds, seconds / runs);
  return 0;
}
