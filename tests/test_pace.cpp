// The rule of time and frames on its own, against a backend with a fake
// clock: how long the program's work takes, when it sleeps or waits, and
// which frames it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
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
  bool closeAt2s = false;
  int sleeps = 0;
  std::vector<double> waitLimits;
  std::vector<double> presentTimes;

  double now() override { return t; }
  void sleepUntil(double when) override {
    ++sleeps;
    t = std::max(t, std::min(when, nextKey()));
    if (stopInSleep) stop();
  }
  bool takeEvents(KeyBuffer& buffer) override {
    if (!stopInSleep) stop();
    while (!keys.empty() && keys.front().at <= t) {
      buffer.push(keys.front().key);
      keys.erase(keys.begin());
    }
    return !(closeAt2s && t >= 2.0);
  }
  bool waitEvents(KeyBuffer& buffer, double seconds) override {
    waitLimits.push_back(seconds);
    if (!keys.empty() && keys.front().at > t) t = std::min(t + seconds, keys.front().at);
    else if (keys.empty()) t += seconds;
    return takeEvents(buffer);
  }
  void present(const screen::Frame&, const screen::Rect&) override { presentTimes.push_back(t); }

 private:
  double nextKey() const { return keys.empty() ? 1e300 : keys.front().at; }
  void stop() {
    if (stopAt >= 0 && t >= stopAt) {
      t += stopFor;
      stopAt = -1;
    }
  }
};

constexpr std::uint64_t kStep = 300'000;  // a step of the motion: 0.1 s

struct Lesson {
  std::unique_ptr<Console> console = std::make_unique<Console>();
  FakeBackend fake;
  std::vector<ShownAt> shown;
  std::vector<double> shownAt;  // by the fake clock

  void start() {
    console->attach(&fake);
    console->pace()->hooks.onFrame = [this](const Console&, ShownAt at) {
      shown.push_back(at);
      shownAt.push_back(fake.t);
    };
    screen::setActive(console.get());
  }
  ~Lesson() {
    screen::setActive(nullptr);
    console->attach(nullptr);
  }
  void checks(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) PbCheckTrapMsg();
  }
  void draw() { PsLINE(0, 0, 10, 0, static_cast<int>(++colour % 15 + 1)); }
  // The motion as the program runs it: its first frame shown at a key
  // read, then steps.
  void motion(int steps) {
    PfINKEY24();
    for (int i = 0; i < steps; ++i) step();
  }
  // A step of the motion: draw, pause, draw, poll.
  std::string step() {
    draw();
    checks(kStep);
    draw();
    return PfINKEY24();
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

// Gaps between the frames shown at polls, by the fake clock.
std::vector<double> pollGaps(const Lesson& r) {
  std::vector<double> gaps;
  double last = -1;
  for (std::size_t i = 0; i < r.shown.size(); ++i) {
    if (r.shown[i] != ShownAt::Poll) continue;
    if (last >= 0) gaps.push_back(r.shownAt[i] - last);
    last = r.shownAt[i];
  }
  return gaps;
}

INSTANTIATE_TEST_SUITE_P(
    Pace, Rule,
    ::testing::Values(
        PaceCase{"MotionStepsLastATenthOfASecondAndShowOneFrameEach", nullptr,
                 [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 2.0, 0.011);
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Poll), 21);
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 0);
                   // The pace's work every 10 ms of lesson time, asleep between.
                   EXPECT_GE(r.fake.sleeps, 190);
                   EXPECT_LE(r.fake.sleeps, 201);
                   EXPECT_TRUE(r.fake.waitLimits.empty()) << "a step is no wait";
                 }},
        PaceCase{"LongWorkShowsAFrameEveryQuarterSecond", nullptr,
                 [](Lesson& r) {
                   for (int i = 0; i < 100; ++i) {
                     r.draw();
                     r.checks(30'000);
                   }
                 },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 1.0, 0.011);
                   EXPECT_GE(r.shown.size(), 3u);
                   EXPECT_LE(r.shown.size(), 4u);
                   for (std::size_t i = 1; i < r.shownAt.size(); ++i)
                     EXPECT_NEAR(r.shownAt[i] - r.shownAt[i - 1], 0.25, 0.011);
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
        PaceCase{"AStalledSleepStartsThePaceAfresh",
                 [](FakeBackend& f) {
                   f.stopAt = 0.5;
                   f.stopFor = 1.0;
                   f.stopInSleep = true;
                 },
                 [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 3.0, 0.021) << "the stall is not raced back";
                   const std::vector<double> gaps = pollGaps(r);
                   int stalled = 0;
                   for (double gap : gaps) {
                     if (gap > 0.5) ++stalled;
                     else EXPECT_NEAR(gap, 0.1, 0.011) << "no burst after the stall";
                   }
                   EXPECT_EQ(stalled, 1);
                 }},
        PaceCase{"AStoppedAndContinuedProgramGoesOnAtItsPace",
                 [](FakeBackend& f) {
                   f.stopAt = 0.95;
                   f.stopFor = 30.0;
                 },
                 [](Lesson& r) { r.motion(20); },
                 [](const Lesson& r) {
                   EXPECT_NEAR(r.fake.t, 32.0, 0.021);
                   for (double gap : pollGaps(r)) {
                     if (gap < 1) {
                       EXPECT_NEAR(gap, 0.1, 0.011);
                     }
                   }
                   EXPECT_EQ(std::count(r.shown.begin(), r.shown.end(), ShownAt::Service), 0)
                       << "a slow step is no long work: the erased dot is never shown";
                 }}),
    [](const ::testing::TestParamInfo<PaceCase>& p) { return std::string(p.param.name); });

TEST(Pace, TheQuitPromptIsShownBeforeItsWaitAndTheWaitsCostNoCounting) {
  Lesson run;
  run.fake.keys.push_back({3.0, "9"});
  run.start();
  PsPRINT5("prompt", 0);
  std::string key;
  int polls = 0;
  do {
    key = PfINKEY24();
    PbCheckTrapMsg();
    ++polls;
  } while (key.empty());
  EXPECT_EQ(key, "9");
  EXPECT_NEAR(run.fake.t, 3.0, 1e-9) << "the key ends the wait at once";
  ASSERT_FALSE(run.shown.empty());
  EXPECT_EQ(run.shownAt.front(), 0.0) << "the prompt shows before the first wait";
  EXPECT_GE(run.fake.waitLimits.size(), 12u);
  for (double limit : run.fake.waitLimits) {
    EXPECT_GE(limit, 0.1);
    EXPECT_LE(limit, 0.25);
  }
  EXPECT_EQ(run.fake.sleeps, 0) << "waiting, not counting";
  EXPECT_LT(polls, 40) << "a few polls a second";
  EXPECT_EQ(run.console->pace()->waits(), 1u) << "one prompt, one wait";
}

TEST(Pace, AWaitingReadShowsTheScreenAtOnceAndWaitsInSlices) {
  Lesson run;
  run.fake.keys.push_back({2.0, "x"});
  run.start();
  run.draw();
  EXPECT_EQ(PfINPUT241(1), "x");
  ASSERT_EQ(run.shown.size(), 1u);
  EXPECT_EQ(run.shown.front(), ShownAt::Wait);
  EXPECT_EQ(run.shownAt.front(), 0.0);
  EXPECT_FALSE(run.fake.waitLimits.empty());
  for (double limit : run.fake.waitLimits) EXPECT_LE(limit, 0.25);
}

TEST(Pace, AClosedWindowEndsTheProgramFromTheEventCheck) {
  Lesson run;
  run.fake.closeAt2s = true;
  run.start();
  EXPECT_THROW(run.checks(30 * kStep), screen::ProgramEnd);
  EXPECT_NEAR(run.fake.t, 2.0, 0.011);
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
  console->attach(&fake);
  screen::setActive(console.get());
  PfINKEY24();  // the first frame is the whole of it
  PsLINE(100, 50, 200, 60, 15);
  console->pace()->flush();
  PsLOCATE(3, 10);
  PsPRINT5("ab", 2);
  console->pace()->flush();
  screen::setActive(nullptr);
  console->attach(nullptr);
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
  run.console->pace()->hooks.onFrame = [&](const Console& c, ShownAt) { at.push_back(c.pace()->lessonSeconds()); };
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
