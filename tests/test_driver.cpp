// The driver's paths: the wait after a lesson run, the quit prompt, replay
// and the end of the program, run headless from typed keys.
#include <gtest/gtest.h>

#include <string>

#include "screen/font.h"
#include "tests/lesson_run.h"

namespace {

using testing_lesson::LessonRun;
using State = LessonRun::State;

const std::string kPrompt = " 終了しますか。（Ｙ＝１，Ｎ＝９） ";

// Start screen, Enter, the whole motion, Enter: the quit prompt is up.
void toQuitPrompt(LessonRun& run) {
  ASSERT_EQ(run.untilWait(), State::Paused);  // the start screen
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);  // after the motion
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused) << run.grid();  // the quit prompt
}

bool promptShown(LessonRun& run) {
  return run.console().rowText(5).substr(40, kPrompt.size()) == kPrompt;
}

TEST(Driver, QuitPromptAtColumn40Row5InColour7) {
  LessonRun run;
  toQuitPrompt(run);
  const std::string sjis = screen::font::sjisFromUtf8(kPrompt);
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    const auto& cell = run.console().cell(40 + static_cast<int>(i), 5);
    EXPECT_EQ(cell.byte, static_cast<std::uint8_t>(sjis[i])) << i << "\n" << run.grid();
    EXPECT_EQ(cell.colour, 7);
  }
  EXPECT_EQ(run.console().cursorRow(), 6) << "the prompt ends its line";
}

class IgnoredAtPrompt : public ::testing::TestWithParam<std::string> {};

TEST_P(IgnoredAtPrompt, KeyChangesNothing) {
  LessonRun run;
  toQuitPrompt(run);
  const auto grid = run.console().grid();
  const auto plane = run.console().plane();
  run.press(GetParam());
  EXPECT_EQ(run.untilWait(), State::Paused);
  EXPECT_EQ(run.console().grid(), grid) << run.grid();
  EXPECT_EQ(run.console().plane(), plane);
  EXPECT_EQ(run.console().keysWaiting(), 0u) << "the poll took the key";
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredAtPrompt,
                         ::testing::Values("\r", "Y", "N", "y", "a", "A", "0", "2", " ", "\x1b",
                                           "\x8E"));

TEST(Driver, OneAtThePromptClearsAndEnds) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilPoll(10), State::Paused);
  run.press("a");  // a readout in step 11, so that the count has something to reset
  ASSERT_EQ(run.untilWait(), State::Paused);
  ASSERT_EQ(lesson::CN, 1);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  ASSERT_TRUE(promptShown(run)) << run.grid();
  run.press("1");
  EXPECT_EQ(run.untilWait(), State::Ended);
  for (auto p : run.console().plane()) ASSERT_EQ(p, 0);
  for (const auto& c : run.console().grid()) ASSERT_EQ(c.byte, ' ');
  EXPECT_EQ(lesson::CN, 0);
}

TEST(Driver, NineReplaysFromAClearedStartScreen) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  const auto firstPlane = run.console().plane();
  const auto firstGrid = run.console().grid();
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("9");
  ASSERT_EQ(run.untilWait(), State::Paused);  // the second start screen
  EXPECT_EQ(lesson::CN, 0);
  EXPECT_EQ(lesson::X2, 60);
  EXPECT_EQ(run.console().plane(), firstPlane);
  EXPECT_EQ(run.console().grid(), firstGrid) << run.grid();
  EXPECT_EQ(run.console().worldSets(), 1) << "the world is set once";
}

// The key that ends the wait after a run never answers the prompt.
class KeyEndingTheWait : public ::testing::TestWithParam<std::string> {};

TEST_P(KeyEndingTheWait, OnlyBringsUpThePrompt) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  ASSERT_FALSE(promptShown(run));
  run.press(GetParam());
  // The prompt's first poll: the motion's 200 came before it.
  ASSERT_EQ(run.untilPoll(201), State::Paused);
  EXPECT_EQ(lesson::A_str, GetParam()) << "the wait stored its key";
  EXPECT_EQ(run.untilWait(), State::Paused);
  EXPECT_TRUE(promptShown(run)) << run.grid();
  EXPECT_EQ(lesson::A_str, "") << "the prompt polls for a new key";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEndingTheWait, ::testing::Values("1", "9", "\r", "a"));

TEST(Driver, ReplaysRepeatWithoutAccumulating) {
  LessonRun run;
  toQuitPrompt(run);
  const auto grid = run.console().grid();
  const auto plane = run.console().plane();
  for (int replay = 0; replay < 2; ++replay) {
    run.press("9");
    ASSERT_EQ(run.untilWait(), State::Paused);
    run.press("a");  // starts the motion; takes no readout
    ASSERT_EQ(run.untilWait(), State::Paused);
    run.press("\r");
    ASSERT_EQ(run.untilWait(), State::Paused);
    EXPECT_EQ(run.console().grid(), grid) << "replay " << replay << "\n" << run.grid();
    EXPECT_EQ(run.console().plane(), plane);
    EXPECT_EQ(lesson::CN, 0);
  }
  EXPECT_EQ(run.console().worldSets(), 1);
}

}  // namespace
