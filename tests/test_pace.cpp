// The rule of time and frames on its own, against a backend with a fake
// clock: how long the program's work takes, when it sleeps or waits, and
// which frames it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/pace.h"
#include "screen/services.h"

namespace {

using screen::Console;
using screen::KeyBuffer;
using screen::ShownAt;

class FakeBackend : public screen::Backend {
 public:
  struct Key {
    double at;
    std::string key;
  };
  double t = 0;
  std::vector<Key> keys;     // arriving at their times, in order
  double stopAt = -1;        // the machine stops once, at this time ...
  double stopFor = 0;        // ... for this long
  bool stopInSleep = false;  // while asleep (else while the program runs)
  double closeAt = -1;       // the window is closed at this time
  int sleeps = 0;
  std::vector<double> waitLimits;
  std::vector<double> presentTimes;
  std::vector<std::size_t> presentsAtWait;  // frames shown before each wait

  double now() override {
    if (!stopInSleep) stop();
    return t;
  }
  // As the real ones: a sleep ends early when a key comes or the window closes.
  void sleepUntil(double when) override {
    // A sleep that returns at once, again and again, is a program spinning.
    if (++sleeps > 100'000) throw std::runtime_error("the pace spins: sleeps that never sleep");
    t = std::max(t, std::min(when, nextInput()));
    if (stopInSleep) stop();
  }
  bool takeEvents(KeyBuffer& buffer) override {
    while (!keys.empty() && keys.front().at <= t) {
      buffer.push(keys.front().key);
      keys.erase(keys.begin());
    }
    return !(closeAt >= 0 && t >= closeAt);
  }
  bool waitEvents(KeyBuffer& buffer, double seconds) override {
    waitLimits.push_back(seconds);
    presentsAtWait.push_back(presentTimes.size());
    t = std::max(t, std::min(t + seconds, nextInput()));
    return takeEvents(buffer);
  }
  void present(const screen::Frame&, const screen::Rect&) override { presentTimes.push_back(t); }

 private:
  double nextInput() const {
    double next = keys.empty() ? 1e300 : keys.front().at;
    if (closeAt >= 0) next = std::min(next, closeAt);
    return next;
  }
  void stop() {
    if (stopAt >= 0 && t >= stopAt) {
      t += stopFor;
      stopAt = -1;
    }
  }
};

using screen::checksIn;
using screen::kStepChecks;

// The work between the motion's first key read and its first step: a third
// of a step, so the steps' reads are off the 10 ms of the pace's event
// checks, as the lesson's are.
constexpr std::uint64_t kLead = kStepChecks / 3;
constexpr double kLeadSeconds = static_cast<double>(kLead) / screen::kChecksPerSecond;

struct Lesson {
  std::unique_ptr<Console> console = std::make_unique<Console>();
  FakeBackend fake;
  std::vector<ShownAt> shown;
  std::vector<double> shownAt;             // by the fake clock
  std::vector<double> shownDue;            // the wall time of the frame's checks
  std::vector<std::pair<int, std::string>> reads;  // the motion's step that read each key

  std::unique_ptr<screen::Run> run;
  std::optional<screen::ActiveConsole> active;

  void start() {
    run = std::make_unique<screen::Run>(*console, fake);
    run->hooks.onFrame = [this](const screen::Run& r, ShownAt at) {
      shown.push_back(at);
      shownAt.push_back(fake.t);
      shownDue.push_back(static_cast<double>(r.console().checks()) / screen::kChecksPerSecond);
    };
    active.emplace(*run);
  }
  void checks(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) PbCheckTrapMsg();
  }
  void draw() { PsLINE(0, 0, 10, 0, static_cast<int>(++colour % 15 + 1)); }
  // The motion as the program runs it: its first frame shown at a key
  // read, the drawing before the first step, then steps.
  void motion(int steps) {
    PfINKEY24();
    checks(kLead);
    for (int i = 1; i <= steps; ++i)
      if (std::string key = step(); !key.empty()) reads.emplace_back(i, key);
  }
  // A step of the motion as the lesson takes it: draw, pause, draw, poll,
  // and the loop's check.
  std::string step() {
    draw();
    checks(kStepChecks);
    draw();
    std::string key = PfINKEY24();
    PbCheckTrapMsg();
    return key;
  }
  std::uint64_t colour = 0;
};

struct PaceCase {
  const char* name;
  std::function<void(FakeBackend&)> setUp;
  std::function<void(Lesson&)> program;
  std::function<void(const Lesson&)> expect;
};
void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class Rule : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Rule, KeepsTimeAndShowsFrames) {
  Lesson run;
  if (GetParam().setUp) GetParam().setUp(run.fake);
  run.start();
  GetParam().program(run);
  GetParam().expect(run);
}

// Every frame at the wall time of its checks, at most the 10 ms of one
// event check before.
void expectFramesOnTime(const Lesson& r) {
  for (std::size_t i = 0; i < r.shown.size(); ++i) {
    EXPECT_LE(r.shownAt[i], r.shownDue[i] + 1e-9) << "frame " << i << " late";
    EXPECT_GE(r.shownAt[i], r.shownDue[i] - 0.0101) << "frame " << i << " early";
  }
}

// Gaps between the frames the steps showed at their polls, by the fake
// clock (from the second poll's frame on: the first may be the motion's
// opening read).
std::vector<double> pollGaps(const Lesson& r) {
  std::vector<double> gaps;
  double last = -1;
  int polls = 0;
  for (std::size_t i = 0; i < r.shown.size(); ++i) {
    if (r.shown[i] != ShownAt::Poll || ++polls == 1) continue;
    if (last >= 0) gaps.push_back(r.shownAt[i] - last);
    last = r.shownAt[i];
  }
  return gaps;
}

// The machine stops once, in a sleep, for `seconds` at 0.5 s into the
// motion: one long gap, and the steps after it a tenth of a second apart
// again, never a burst of steps that races the stall back.
PaceCase stall(const char* name, double seconds) {
  return PaceCase{name,
                  [seconds](FakeBackend& f) {
                    f.stopAt = 0.5;
                    f.stopFor = seconds;
                    f.stopInSleep = true;
                  },
                  [](Lesson& r) { r.motion(20); },
                  [seconds](const Lesson& r) {
                    EXPECT_NEAR(r.fake.t, 2.0 + kLeadSeconds + seconds, 0.021) << "the stall is not raced back";
                    int stalled = 0;
                    for (double gap : pollGaps(r)) {
                      if (gap > 0.1 + seconds / 2) ++stalled;
                      else EXPECT_NEAR(gap, 0.1, 0.011) << "no burst after the stall";
                    }
                    EXPECT_EQ(stalled, 1);
                  }};
}

// A key typed at `at` during the motion is read by the step whose key read
// is the first due after it (by the 10 ms of the last event check before
// the read), as when the pace woke every 10 ms.
PaceCase keyAt(const char* name, double at, int step) {
  return PaceCase{name, [at](FakeBackend& f) { f.keys.push_back({at, "a"}); },
                  [](Lesson& r) { r.motion(20); },
                  [step](const Lesson& r) {
                    ASSERT_EQ(r.reads.size(), 1u);
                    EXPECT_EQ(r.reads.front().first, step);
                    EXPECT_NEAR(r.fake.t, 2.0 + kLeadSeconds, 0.011) << "a key costs the motion no time";
                    expectFramesOnTime(r);
                  }};
}

// The window closed at `at`: the program ends then, whether it counts,
// sleeps or waits.
PaceCase closeAt(const char* name, double at, std::function<void(Lesson&)> program) {
  return PaceCase{name, [at](FakeBackend& f) { f.closeAt = at; },
                  [program](Lesson& r) { EXPECT_THROW(program(r), screen::ProgramEnd); },
                  [at](const Lesson& r) { EXPECT_NEAR(r.fake.t, at, 0.0101) << "noticed within 10 ms"; }};
}

INSTANTIATE_TEST_SUITE_P(
    Pace, Rule,
    ::testing::Values(
        PaceCase{"MotionStepsLastATenthOfASecondAndShowOneFrameEach", nullptr,
                 [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 2.0 + kLeadSeconds, 0.011);
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Poll), 21);
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 0);
                   for (double gap : pollGaps(r)) EXPECT_NEAR(gap, 0.1, 0.011);
                   EXPECT_TRUE(r.fake.waitLimits.empty()) << "a step is no wait";
                 }},
        PaceCase{"TheMotionSleepsOnceAStep", nullptr, [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   // Asleep from one frame to the next, not woken every 10 ms.
                   EXPECT_GE(r.fake.sleeps, 20);
                   EXPECT_LE(r.fake.sleeps, 22);
                 }},
        PaceCase{"EachFrameComesAtTheWallTimeOfItsChecks", [](FakeBackend& f) { f.keys.push_back({5.0, "\r"}); },
                 [](Lesson& r) {
                   r.motion(20);
                   for (int i = 0; i < 50; ++i) {  // long work: frames by the event checks alone
                     r.draw();
                     r.checks(checksIn(0.010));
                   }
                   r.draw();
                   EXPECT_EQ(PfINPUT241(1), "\r");  // the closing texts' wait
                 },
                 [](const Lesson& r) {
                   ASSERT_GE(r.shown.size(), 23u);
                   EXPECT_EQ(r.shown.back(), ShownAt::Wait);
                   expectFramesOnTime(r);
                 }},
        // Step 6 reads at 0.633 s, its last event check is due at 0.63 s.
        keyAt("AKeyMidStepIsReadAtTheEndOfThatStep", 0.58, 6),
        keyAt("AKeyBeforeTheStepsLastEventCheckIsReadByThatStep", 0.6299, 6),
        keyAt("AKeyAfterTheStepsLastEventCheckIsReadByTheNext", 0.6301, 7),
        PaceCase{"LongWorkShowsAFrameEveryQuarterSecond", nullptr,
                 [](Lesson& r) {
                   for (int i = 0; i < 100; ++i) {
                     r.draw();
                     r.checks(checksIn(0.010));
                   }
                   r.run->flush();  // the program's end
                 },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 1.0, 0.011);
                   EXPECT_GE(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 3);
                   EXPECT_LE(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 4);
                   for (std::size_t i = 1; i < r.shownAt.size(); ++i) {
                     if (r.shown[i] == ShownAt::Service) {
                       EXPECT_NEAR(r.shownAt[i] - r.shownAt[i - 1], 0.25, 0.011);
                     }
                   }
                 }},
        PaceCase{"AWaitEndedByAKeyCostsTheMotionNoTime", [](FakeBackend& f) { f.keys.push_back({5.0, "\r"}); },
                 [](Lesson& r) {
                   r.draw();
                   EXPECT_EQ(PfINPUT241(1), "\r");
                   EXPECT_DOUBLE_EQ(r.fake.t, 5.0);
                   for (int i = 0; i < 10; ++i) r.step();
                 },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 6.0, 0.011) << "the wait is not caught up afterwards";
                   for (double gap : pollGaps(r)) EXPECT_NEAR(gap, 0.1, 0.011);
                 }},
        stall("AStalledSleepStartsThePaceAfresh", 1.0),
        stall("AStallLongerThanTheLagLimitButShorterThanAStepIsNotRacedBack", 0.08),
        stall("AStallOfThreeStepsIsNotRacedBack", 0.3),
        PaceCase{"AStoppedAndContinuedProgramGoesOnAtItsPace",
                 [](FakeBackend& f) {
                   f.stopAt = 0.95;
                   f.stopFor = 30.0;
                 },
                 [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 32.0 + kLeadSeconds, 0.021);
                   for (double gap : pollGaps(r)) {
                     if (gap < 1) {
                       EXPECT_NEAR(gap, 0.1, 0.011);
                     }
                   }
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 0)
                       << "a slow step is no long work: the erased dot is never shown";
                 }},
        closeAt("AClosedWindowEndsTheProgramFromTheEventCheck", 2.03, [](Lesson& r) { r.checks(checksIn(3.0)); }),
        closeAt("AClosedWindowEndsTheMotionMidStep", 1.234, [](Lesson& r) { r.motion(20); }),
        PaceCase{"AClosedWindowIsNoticedWhileThePaceIsBehind",
                 [](FakeBackend& f) {
                   // The machine busy elsewhere for less than the lag limit
                   // from step 5's read at 0.53 s on; the close comes meanwhile.
                   f.stopAt = 0.52;
                   f.stopFor = 0.04;
                   f.closeAt = 0.55;
                 },
                 [](Lesson& r) { EXPECT_THROW(r.motion(20), screen::ProgramEnd); },
                 [](const Lesson& r) {
                   // The fake clock stands still while the program runs: its
                   // checks tell how far it went on after the close.
                   EXPECT_NEAR(static_cast<double>(r.console->checks()) / screen::kChecksPerSecond, 0.54, 0.0101)
                       << "noticed at the next 10 ms of checks";
                 }},
        PaceCase{"APollingProgramThatWorksIsNoProgramWaiting", nullptr,
                 [](Lesson& r) {
                   for (int i = 0; i < 200; ++i) {  // an animation that reads a key every 5 ms
                     r.draw();
                     PfINKEY24();
                     r.checks(checksIn(0.005));
                   }
                   r.run->flush();
                 },
                 [](const Lesson& r) {
                   EXPECT_TRUE(r.fake.waitLimits.empty());
                   EXPECT_NEAR(r.fake.t, 1.0, 0.011);
                 }},
        closeAt("AClosedWindowEndsAWaitingRead", 0.7, [](Lesson&) { PfINPUT241(1); }),
        closeAt("AClosedWindowEndsTheQuitPrompt", 4.5,
                [](Lesson& r) {
                  for (;;) {
                    PfINKEY24();
                    r.checks(1);
                  }
                })),
    [](const ::testing::TestParamInfo<PaceCase>& p) { return std::string(p.param.name); });

// The prompt as the lesson asks it: printed, then read by a poll in a loop
// with one event check a turn, until "9" comes at 3 s.
struct Prompt : ::testing::Test {
  Lesson run;
  int polls = 0;
  void SetUp() override {
    run.fake.keys.push_back({3.0, "9"});
    run.start();
  }
  std::string ask() {
    PsPRINT5("prompt", 0);
    std::string key;
    do {
      key = PfINKEY24();
      PbCheckTrapMsg();
      ++polls;
    } while (key.empty());
    return key;
  }
};

TEST_F(Prompt, IsShownBeforeItsWaitAndTheWaitCostsNoCounting) {
  EXPECT_EQ(ask(), "9");
  EXPECT_NEAR(run.fake.t, 3.0, 1e-9) << "the key ends the wait at once";
  ASSERT_FALSE(run.shown.empty());
  EXPECT_EQ(run.shownAt.front(), 0.0) << "the prompt shows before the first wait";
  EXPECT_EQ(run.fake.sleeps, 0) << "waiting, not counting";
  EXPECT_EQ(run.run->pace().waits(), 1u) << "one prompt, one wait";
}

TEST_F(Prompt, WakesOnlyForItsKey) {
  EXPECT_EQ(ask(), "9");
  EXPECT_EQ(run.fake.waitLimits.size(), 1u) << "nothing but input ends the wait";
  EXPECT_LE(polls, 3);
}

TEST_F(Prompt, AfterARecentFrameIsStillShownBeforeItsWait) {
  // A frame just shown at a poll: the next one is not due by the 60 a second.
  run.draw();
  PfINKEY24();
  ASSERT_EQ(run.fake.presentTimes.size(), 1u);
  EXPECT_EQ(ask(), "9");
  ASSERT_FALSE(run.fake.presentsAtWait.empty());
  EXPECT_EQ(run.fake.presentsAtWait.front(), 2u) << "the prompt waited unseen";
  EXPECT_EQ(run.fake.presentTimes.at(1), 0.0);
}

TEST(Pace, AWaitingReadShowsTheScreenAtOnceAndWakesOnlyForItsKey) {
  Lesson run;
  run.fake.keys.push_back({2.0, "x"});
  run.start();
  run.draw();
  EXPECT_EQ(PfINPUT241(1), "x");
  ASSERT_EQ(run.shown.size(), 1u);
  EXPECT_EQ(run.shown.front(), ShownAt::Wait);
  EXPECT_EQ(run.shownAt.front(), 0.0);
  EXPECT_EQ(run.fake.waitLimits.size(), 1u) << "nothing but input ends the wait";
  EXPECT_DOUBLE_EQ(run.fake.t, 2.0);
}

TEST(Pace, TheChangedRowsAreWhatIsPresented) {
  struct Rows : FakeBackend {
    std::vector<screen::Rect> rects;
    void present(const screen::Frame& f, const screen::Rect& r) override {
      FakeBackend::present(f, r);
      rects.push_back(r);
    }
  };
  auto console = std::make_unique<Console>();
  Rows fake;
  {
    screen::Run run(*console, fake);
    const screen::ActiveConsole active(run);
    PfINKEY24();  // the first frame is the whole of it
    PsLINE(100, 50, 200, 60, 15);
    run.flush();
    PsLOCATE(3, 10);
    PsPRINT5("ab", 2);
    run.flush();
  }
  ASSERT_EQ(fake.rects.size(), 3u);
  EXPECT_EQ(fake.rects[0], screen::kWholeFrame);
  EXPECT_EQ(fake.rects[1], (screen::Rect{100, 50, 101, 11}));
  EXPECT_EQ(fake.rects[2], (screen::Rect{24, 160, 16, 16}));
}

// Polls far more often than 60 a second, each after a change: a frame every
// sixtieth of a second of lesson time, never sooner, and at the first poll
// after that.
TEST(Pace, PollsShowSixtyFramesASecond) {
  Lesson run;
  run.start();
  std::vector<double> at;
  run.run->hooks.onFrame = [&](const screen::Run& r, ShownAt) { at.push_back(r.pace().lessonSeconds()); };
  const double pollEvery = 0.002;
  for (int i = 0; i < 500; ++i) {
    run.draw();
    run.checks(static_cast<std::uint64_t>(screen::kChecksPerSecond * pollEvery));
    PfINKEY24();
  }
  ASSERT_GE(at.size(), 50u);
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 1.0 / 60 - 1e-9) << "frame " << i;
    EXPECT_LT(at[i] - at[i - 1], 1.0 / 60 + pollEvery) << "frame " << i;
  }
}

}  // namespace
