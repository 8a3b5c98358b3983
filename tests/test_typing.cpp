// The key buffer under pressure in the running lesson: more keys than it
// holds typed at once keep the first sixteen and drop the rest, read one a
// step; a held key's repeats never pile up, so the readouts stop when the
// key is let go. (The buffer on its own: test_keys.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"

namespace {

using screen::Console;

// From one key read of the motion to the next: the pause and the check
// after the read.
constexpr std::uint64_t kStep = screen::kReadToReadChecks;
// Enter on the start screen at this check; the motion starts right after.
constexpr std::uint64_t kStart = 1000;

// The lesson from program start: Enter on the start screen, keys from the
// script, run until the program ends or waits with nothing left to type.
struct KeyedRun {
  std::unique_ptr<Console> console = std::make_unique<Console>();
  platform::headless::KeyScript script;
  screen::Hooks hooks;
  bool ended = false;

  // Types `keys` all at once: in the middle of step `step` of the motion, or
  // with the Enter on the start screen for step 0.
  explicit KeyedRun(int step = 1, const std::string& keys = "") {
    script.at(kStart, "\r");
    const std::uint64_t at = step == 0 ? kStart : kStart + static_cast<std::uint64_t>(step - 1) * kStep + kStep / 2;
    for (char k : keys) script.at(at, std::string(1, k));
  }
  void go() { ended = app::runHeadless(*console, script, hooks).end == app::End::Ended; }
  // The times of the readouts in the table, left to right; an eleventh
  // would start at column 77 and run on into row 1.
  std::vector<double> times() const {
    std::vector<double> out;
    for (int n = 1; n <= 11; ++n) {
      std::string slot;
      for (int i = 7 * n; i < 7 * n + 7; ++i) slot += static_cast<char>(console->grid()[i].byte);
      if (slot != std::string(7, ' ')) out.push_back(std::atof(slot.c_str()));
    }
    return out;
  }
};

struct Burst {
  const char* name;
  int step;          // 0: on the start screen, with the Enter that starts the motion
  std::string keys;  // typed at once
  int readRequests;  // CN at the end
  double firstTime;  // of the first readout
  bool ended;        // by a "1" that fitted the buffer
};

void PrintTo(const Burst& b, std::ostream* os) { *os << b.name; }

class Bursts : public ::testing::TestWithParam<Burst> {};

TEST_P(Bursts, TheFirstSixteenKeysAreReadOnePerStep) {
  const Burst& b = GetParam();
  KeyedRun run(b.step, b.keys);
  run.go();
  EXPECT_EQ(lesson::CN, b.readRequests) << run.console->gridText();
  EXPECT_EQ(run.ended, b.ended);
  EXPECT_EQ(run.console->keysWaiting(), 0u) << "every key kept was read";
  const std::vector<double> times = run.times();
  ASSERT_EQ(times.size(), 10u) << "ten readouts, the rest of the requests ignored\n"
                               << run.console->gridText();
  for (std::size_t n = 0; n < times.size(); ++n)
    EXPECT_NEAR(times[n], b.firstTime + 0.1 * static_cast<double>(n), 1e-9) << "one key a step, readout " << n + 1;
  if (b.ended) {
    EXPECT_EQ(lesson::X2, 60 + 2 * (std::max(b.step, 1) + b.readRequests)) << "ended at the step after the last \"a\"";
  } else {
    EXPECT_EQ(lesson::X2, 460) << "the motion ran to its end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Bursts,
    ::testing::Values(
        Burst{"TwentyInTheMotion", 50, std::string(20, 'a'), 16, 5.0, false},
        Burst{"OnesBeyondTheBufferAreDropped", 50, std::string(16, 'A') + "1111", 16, 5.0, false},
        Burst{"AOneThatFitsEndsTheProgram", 50, std::string(15, 'a') + "1" + std::string(4, 'a'), 15,
              5.0, true},
        Burst{"TwentyWithTheEnterThatStartsTheMotion", 0, std::string(19, 'a'), 15, 0.1, false}),
    [](const ::testing::TestParamInfo<Burst>& p) { return std::string(p.param.name); });

struct Hold {
  int repeatsPerStep;  // repeats the keyboard sends while one step runs
  int steps;           // how long the key is held
};

void PrintTo(const Hold& h, std::ostream* os) { *os << h.repeatsPerStep << " repeats a step for " << h.steps << " steps"; }

class HeldKey : public ::testing::TestWithParam<Hold> {};

TEST_P(HeldKey, RepeatsDoNotPileUpAndStopWhenLetGo) {
  const Hold h = GetParam();
  KeyedRun run;
  std::size_t mostWaiting = 0;
  run.hooks.onRead = [&](screen::Run& lesson, screen::KeyRead kind, bool) {
    Console& c = lesson.console();
    // The first run's motion has 200 polls, one a step; then the key is let go.
    if (kind != screen::KeyRead::Poll || lesson.pace().polls() > static_cast<std::uint64_t>(h.steps)) return;
    for (int r = 0; r < h.repeatsPerStep; ++r) c.typeRepeat("a");
    mostWaiting = std::max(mostWaiting, c.keysWaiting());
  };
  run.go();
  EXPECT_EQ(lesson::CN, h.steps) << "one readout request a step while held, none after";
  EXPECT_LE(mostWaiting, 1u);
  EXPECT_EQ(lesson::X2, 460);
  EXPECT_EQ(run.times().size(), static_cast<std::size_t>(std::min(h.steps, 10)));
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldKey,
                         ::testing::Values(Hold{1, 30}, Hold{3, 30}, Hold{10, 5}, Hold{40, 12},
                                           Hold{2, 199}));

}  // namespace
