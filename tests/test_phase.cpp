// The lesson's phase as the page is told it, from the key reads of whole
// headless runs: each phase entered once, in the lesson's order, at the
// moment the lesson is there, also when keys typed ahead end a wait
// before it waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/phase.h"
#include "lesson/lesson.h"
#include "platform/headless/headless.h"
#include "screen/console.h"

namespace {

using app::Phase;

// Where Q is at the step of the motion that has just ended; the start
// screen's Q stands at 60, the motion's first step brings it to 62.
constexpr float kQEnd = 60 + 2 * 200;

struct Entered {
  Phase phase;
  float x2;     // Q's place when the phase was entered
  bool prompt;  // the quit prompt is on the screen
  bool operator==(const Entered&) const = default;
};
void PrintTo(const Entered& e, std::ostream* os) {
  *os << app::phaseName(e.phase) << "@X2=" << e.x2 << (e.prompt ? "+prompt" : "");
}

struct Course {
  const char* name;
  std::function<void(platform::headless::KeyScript&)> keys;
  // Keys typed all at once into the buffer after the motion's last poll,
  // before the lesson reads on.
  std::string afterMotion;
  std::vector<Entered> want;
  bool ended;
};
void PrintTo(const Course& c, std::ostream* os) { *os << c.name; }

class Phases : public ::testing::TestWithParam<Course> {};

TEST_P(Phases, EnteredInTheLessonsOrder) {
  const Course& c = GetParam();
  platform::headless::KeyScript script;
  c.keys(script);
  app::PhaseWatch watch;
  std::vector<Entered> got;
  std::uint64_t polls = 0;
  bool typedAhead = false;
  screen::Hooks hooks;
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool gotKey) {
    if (kind == screen::KeyRead::Poll) ++polls;
    watch.read(kind, gotKey, r.console().checks(), [&](Phase p) {
      bool prompt = false;
      for (const screen::TextLine& line : r.console().lines())
        for (const screen::ScreenText& e : line.entries) prompt = prompt || e.text.find("終了しますか") != std::string::npos;
      got.push_back({p, lesson::X2, prompt});
    });
    if (!typedAhead && lesson::X2 == kQEnd && kind == screen::KeyRead::Poll && !c.afterMotion.empty()) {
      typedAhead = true;
      for (char k : c.afterMotion) r.console().type(std::string(1, k));
    }
  };
  auto console = std::make_unique<screen::Console>();
  const app::HeadlessRun run = app::runHeadless(*console, script, std::move(hooks));
  EXPECT_EQ(got, c.want) << console->gridText();
  EXPECT_EQ(run.end == app::End::Ended, c.ended);
  EXPECT_TRUE(run.scriptDone);
}

const Entered kStart{Phase::Start, 60, false};
const Entered kMotion{Phase::Motion, 62, false};
const Entered kClosing{Phase::Closing, kQEnd, false};
const Entered kPrompt{Phase::Prompt, kQEnd, true};

INSTANTIATE_TEST_SUITE_P(
    Runs, Phases,
    ::testing::Values(
        Course{"TwoRunsAndTheEnd",
               [](auto& s) { s.atWait(1, "\r").atWait(2, "\r").atWait(3, "9").atWait(4, "\r").atWait(5, "\r").atWait(6, "1"); },
               "",
               {kStart, kMotion, kClosing, kPrompt, kStart, kMotion, kClosing, kPrompt},
               true},
        Course{"ReadoutsAndOtherKeysInTheMotion",
               [](auto& s) { s.atWait(1, "\r").beforePoll(3, "a").beforePoll(4, "\r").beforePoll(5, "x").atWait(2, "\r").atWait(3, "x"); },
               "",
               {kStart, kMotion, kClosing, kPrompt},
               false},
        Course{"OneInTheMotionEndsIt",
               [](auto& s) { s.atWait(1, "\r").beforePoll(40, "1"); },
               "",
               {kStart, kMotion},
               true},
        Course{"EnterBeforeTheFirstWait",
               [](auto& s) { s.at(0, "\r"); },
               "",
               {{Phase::Start, 62, false}, kMotion, kClosing},
               false},
        // The closing wait and the next start's find their keys waiting.
        Course{"KeysTypedAheadOfTwoWaits",
               [](auto& s) { s.atWait(1, "\r"); },
               "\r9\r",
               {kStart, kMotion, {Phase::Closing, kQEnd, true}, kPrompt, {Phase::Start, 62, false}, kMotion, kClosing},
               false}),
    [](const ::testing::TestParamInfo<Course>& run) { return std::string(run.param.name); });

}  // namespace
