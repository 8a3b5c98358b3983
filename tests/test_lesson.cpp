// The whole lesson run headless: what a learner sees on the start screen,
// during the motion and at its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/font.h"
#include "screen/services.h"
#include "tests/console_fixture.h"
#include "tests/lesson_run.h"

namespace {

using screen::Console;
using testing_lesson::LessonRun;
using State = LessonRun::State;

// The pixels of a text drawn alone at (0, 0) with the given scale.
struct Ink {
  std::unique_ptr<Console> c = std::make_unique<Console>();
  int width = 0;
  Ink(std::string_view sjis, int scale) {
    c->symbol(0, 0, sjis, scale, scale, 15, 0);
    for (std::size_t i = 0; i < sjis.size();) {
      auto d = screen::font::decode(sjis, i);
      width += d.glyph.width * scale;
      i += static_cast<std::size_t>(d.bytes);
    }
  }
  bool on(int x, int y) const { return x < screen::kWidth && y < screen::kHeight && c->pixel(x, y) != 0; }
};

// Every pixel of the text stands at (x, y) in its colour (clipped at the edge).
::testing::AssertionResult textAt(const Console& c, int x, int y, std::string_view sjis,
                                  int colour, int scale = 1) {
  const Ink ink(sjis, scale);
  int pixels = 0;
  for (int dy = 0; dy < 16 * scale; ++dy)
    for (int dx = 0; dx < ink.width && x + dx < screen::kWidth; ++dx) {
      if (!ink.on(dx, dy)) continue;
      ++pixels;
      if (c.pixel(x + dx, y + dy) != colour)
        return ::testing::AssertionFailure() << "pixel " << x + dx << "," << y + dy << " is "
                                             << int(c.pixel(x + dx, y + dy)) << ", not " << colour;
    }
  if (pixels == 0) return ::testing::AssertionFailure() << "the text has no pixels";
  return ::testing::AssertionSuccess();
}

// No pixel of the text's glyphs at (x, y) is set.
bool textGone(const Console& c, int x, int y, std::string_view sjis) {
  const Ink ink(sjis, 1);
  for (int dy = 0; dy < 16; ++dy)
    for (int dx = 0; dx < ink.width; ++dx)
      if (ink.on(dx, dy) && c.pixel(x + dx, y + dy) == 15) return false;
  return true;
}

// Left of B, and below the base line down to the closing texts, the only
// white is that of the labels: Ａ and Ｂ by their corners, Ｘ at the end of
// the base line and one Ｑ, under Q at x = qx. Any other white there is a
// label left behind or drawn in the wrong place.
::testing::AssertionResult onlyLabelsWhite(const Console& c, int qx) {
  struct Label {
    Ink ink;
    int x, y;
  };
  const Label labels[] = {{Ink("Ａ"_sj, 1), 35, 100}, {Ink("Ｂ"_sj, 1), 35, 200},
                          {Ink("Ｘ"_sj, 1), 625, 205}, {Ink("Ｑ"_sj, 1), qx, 205}};
  for (int y = 51; y < 250; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      if ((x >= 50 && y <= 202) || c.pixel(x, y) != 15) continue;  // the figure and the base line
      bool label = false;
      for (const Label& l : labels) label = label || (x >= l.x && y >= l.y && l.ink.on(x - l.x, y - l.y));
      if (!label) return ::testing::AssertionFailure() << "white at " << x << "," << y << " is no label's";
    }
  return ::testing::AssertionSuccess();
}

// Side AQ lies exactly on the line from A = (50, 100) to Q = (qx, 200): each
// of that line's pixels has the figure's colour, and nothing lies right of it.
// Rows from 198 on hold the dot on Q and are left out.
::testing::AssertionResult sideAQ(const Console& c, int qx) {
  const auto side = std::make_unique<Console>();
  side->line(50, 100, static_cast<float>(qx), 200, 11);
  for (int y = 100; y < 198; ++y) {
    int right = -1;
    for (int x = 0; x < screen::kWidth; ++x) {
      if (side->pixel(x, y) != 11) continue;
      right = x;
      if (c.pixel(x, y) != 11) return ::testing::AssertionFailure() << "AQ misses " << x << "," << y;
    }
    for (int x = right + 1; x < screen::kWidth; ++x)
      if (c.pixel(x, y) != 0) return ::testing::AssertionFailure() << "right of AQ at " << x << "," << y;
  }
  return ::testing::AssertionSuccess();
}

std::string cells(const Console& c, int column, int row, int count) {
  return c.rowText(row).substr(static_cast<std::size_t>(column), static_cast<std::size_t>(count));
}

class StartScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(run.untilWait(), State::Paused); }
  const Console& screen() { return run.console(); }
  LessonRun run;
};

TEST_F(StartScreen, TableRulesStandExactlyWhereTheyShould) {
  auto isRule = [](int x, int y) {
    if (x > 616 || y > 50) return false;
    return x % 56 == 0 || y == 0 || y == 25 || y == 50;
  };
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      const int p = screen().pixel(x, y);
      if (isRule(x, y)) {
        ASSERT_EQ(p, 15) << x << "," << y;
      } else {
        ASSERT_NE(p, 15) << "nothing else white at " << x << "," << y;
      }
      if (x > 616 || y > 50) {
        ASSERT_EQ(p, 0) << "outside the table at " << x << "," << y;
      }
    }
  EXPECT_TRUE(textAt(screen(), 10, 5, "時間"_sj, 9));
  EXPECT_TRUE(textAt(screen(), 10, 30, "面積"_sj, 11));
  // What the rules leave in the variables: XX1 back on the last vertical
  // rule, YY one rule past the last, and the ends of the vertical rules, a
  // slip in which the crossing rules would hide on the screen.
  EXPECT_EQ(lesson::XX1, 616);
  EXPECT_EQ(lesson::YY, 75);
  EXPECT_EQ(lesson::YY1, 0);
  EXPECT_EQ(lesson::YY2, 50);
}

TEST_F(StartScreen, LabelsOfTheFigure) {
  EXPECT_TRUE(textAt(screen(), 625, 205, "Ｘ"_sj, 15));
  EXPECT_TRUE(textAt(screen(), 35, 100, "Ａ"_sj, 15));
  EXPECT_TRUE(textAt(screen(), 35, 200, "Ｂ"_sj, 15));
  EXPECT_TRUE(textAt(screen(), 60, 205, "Ｑ"_sj, 15)) << "the label under Q";
  // The start label at (55, 205) is gone except where the label of Q covers it.
  EXPECT_TRUE(onlyLabelsWhite(screen(), 60));
}

// Whatever key ends the wait on the start screen only starts the motion: it
// takes no readout and does not end the program.
class KeyOnTheStartScreen : public ::testing::TestWithParam<std::string> {};

TEST_P(KeyOnTheStartScreen, OnlyStartsTheMotion) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press(GetParam());
  ASSERT_EQ(run.untilPoll(1), State::Paused) << "the motion has begun";
  EXPECT_EQ(lesson::A_str, GetParam()) << "the wait stored its key; step 1 has not read yet";
  ASSERT_EQ(run.untilWait(), State::Paused) << "the motion runs to its end";
  EXPECT_EQ(lesson::X2, 460);
  EXPECT_EQ(lesson::CN, 0);
  EXPECT_EQ(cells(run.console(), 0, 0, 80), std::string(80, ' ')) << run.grid();
  EXPECT_TRUE(textAt(run.console(), 350, 350, "エンターキーを押してください。"_sj, 15));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnTheStartScreen, ::testing::Values("1", "a", "A", "9", "\r"));

TEST_F(StartScreen, BaseLineFromBToTheRightEdgeWithoutTicks) {
  for (int y = 201; y <= 202; ++y)
    for (int x = 50; x < screen::kWidth; ++x)
      if (x < 58 || x > 62) {
        ASSERT_EQ(screen().pixel(x, y), 15) << x << "," << y;
      }
  for (int x = 63; x < screen::kWidth; ++x) ASSERT_EQ(screen().pixel(x, 200), 15) << x;
  // Left of B only the label "Ｂ" may be white.
  const Ink b("Ｂ"_sj, 1);
  for (int y = 200; y <= 202; ++y)
    for (int x = 0; x < 50; ++x)
      if (!(x >= 35 && b.on(x - 35, y - 200))) {
        ASSERT_EQ(screen().pixel(x, y), 0) << x << "," << y;
      }
  for (int tick : {140, 220, 300, 380, 460}) {
    EXPECT_EQ(screen().pixel(tick, 199), 0) << tick;
    EXPECT_EQ(screen().pixel(tick, 206), 0) << tick;
  }
}

TEST_F(StartScreen, ThreeInstructionLines) {
  const std::vector<std::pair<int, std::string>> lines = {
      {15, "エンターキーを押してください。点Ｑが移動します。"},
      {17, "このとき，△ＡＢＱの面積はどうなるでしょう。"},
      {19, "また，Ａのキーを押すと数値が表示されます。"}};
  for (const auto& [row, text] : lines) {
    EXPECT_EQ(cells(screen(), 0, row, 10), std::string(10, ' '));
    EXPECT_EQ(screen().rowText(row).substr(10, text.size()), text) << run.grid();
    EXPECT_EQ(screen().cell(10, row).colour, screen::kInitialTextColour);
  }
  EXPECT_EQ(lesson::CN, 0);
  EXPECT_EQ(lesson::X2, 60);
}

TEST_F(StartScreen, TriangleFilledWithDotAndLabelAtQ) {
  // Inside ABQ for Q = (60, 200): right of AB, above BQ, left of AQ.
  int inside = 0;
  for (int y = 101; y < 198; ++y)
    for (int x = 51; 10 * (x - 50) < (y - 100) - 10; ++x, ++inside)
      ASSERT_EQ(screen().pixel(x, y), 11) << x << "," << y;
  EXPECT_GT(inside, 300);
  for (int x = 50; x < 58; ++x) EXPECT_EQ(screen().pixel(x, 200), 11) << "side BQ at " << x;
  for (int y = 100; y <= 200; ++y) EXPECT_EQ(screen().pixel(50, y), 11) << "side AB at " << y;
  EXPECT_EQ(screen().pixel(50, 99), 0) << "A is the top of AB";
  EXPECT_EQ(screen().pixel(60, 200), 13) << "the dot on Q";
  EXPECT_TRUE(sideAQ(screen(), 60));
}

// DrawTriangle on its own, on a screen prepared as its callers prepare it.
class Triangle : public testing_console::OnAConsole {
 protected:
  void SetUp() override {
    PsWINDOW1(0, 0, 639, 399);
    for (float y : {200.0f, 201.0f, 202.0f}) PsLINE(50, y, 639, y, 15);
    PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 0);
    lesson::X1 = 50;
    lesson::Y1 = 200;
    lesson::Y2 = 100;
  }
};

TEST_F(Triangle, FillsOnceThenOnlyAddsSides) {
  lesson::X2 = 60;
  lesson::DrawTriangle();
  EXPECT_EQ(console->pixel(51, 199), 11);
  const Console::Plane once = console->plane();
  lesson::DrawTriangle();
  EXPECT_EQ(console->plane(), once) << "drawing twice changes nothing";
  // A pixel taken out of the inside stays out: the seed is filled already.
  PsLINE(52, 190, 52, 190, 0);
  lesson::X2 = 80;
  lesson::DrawTriangle();
  EXPECT_EQ(console->pixel(52, 190), 0);
  EXPECT_EQ(console->pixel(70, 199), 0) << "the new part is not filled, only outlined";
  EXPECT_EQ(console->pixel(77, 190), 11) << "side AQ runs to the new Q";
}

class TriangleAt : public Triangle, public ::testing::WithParamInterface<float> {};

TEST_P(TriangleAt, SidesDotAndLabelForQ) {
  const float q = GetParam();
  lesson::X2 = q;
  lesson::DrawTriangle();
  const int qx = static_cast<int>(q);
  for (int y = 100; y <= 200; ++y) EXPECT_EQ(console->pixel(50, y), 11) << "AB at " << y;
  EXPECT_EQ(console->pixel(50, 100), 11) << "A";
  for (int x = 50; x < qx - 2; ++x) EXPECT_EQ(console->pixel(x, 200), 11) << "BQ at " << x;
  for (int x = qx + 3; x < screen::kWidth; ++x) ASSERT_EQ(console->pixel(x, 200), 15) << x;
  EXPECT_EQ(console->pixel(qx, 200), 13);
  EXPECT_EQ(console->pixel(qx, 202), 13);
  EXPECT_EQ(console->pixel(qx, 198), 13);
  EXPECT_TRUE(sideAQ(*console, qx));
  EXPECT_TRUE(textAt(*console, qx, 205, "Ｑ"_sj, 15));
  EXPECT_TRUE(textGone(*console, 55, 205, "Ｑ"_sj) || qx < 71);
  EXPECT_EQ(lesson::X2, q) << "DrawTriangle changes no variable";
  EXPECT_EQ(lesson::X1, 50);
}

INSTANTIATE_TEST_SUITE_P(Positions, TriangleAt, ::testing::Values(60.0f, 62.0f, 300.0f, 460.0f));

// ---------------------------------------------------------------- motion

// Types `key` so that step `step`'s key read takes it, then runs that step.
void keyInStep(LessonRun& run, int step, const std::string& key) {
  const auto before = static_cast<std::uint64_t>(step - 1);
  if (run.polls() < before) {
    ASSERT_EQ(run.untilPoll(before), State::Paused);
  }
  ASSERT_EQ(run.polls(), before) << "steps must come in order";
  run.press(key);
  ASSERT_EQ(run.untilPoll(static_cast<std::uint64_t>(step)), State::Paused);
}

TEST(Motion, WithoutKeysAll200StepsRunAndQStopsOnTheLastTick) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  EXPECT_EQ(run.polls(), 200u) << "one key read per step";
  EXPECT_EQ(lesson::X2, 460);
  EXPECT_EQ(lesson::XX, 540);
  EXPECT_EQ(lesson::CN, 0);
  const Console& c = run.console();
  EXPECT_EQ(c.pixel(460, 200), 13) << "the dot on the fifth tick";
  // Q's dot and label pass over the ticks; just below the base line they stay.
  for (int tick : {140, 220, 300, 380, 460})
    for (int y = 203; y <= 204; ++y) EXPECT_EQ(c.pixel(tick, y), 5) << tick << "," << y;
  EXPECT_EQ(cells(c, 7, 0, 70), std::string(70, ' ')) << "no readout taken";
}

TEST(Motion, FiveTicksAppearWhenTheMotionStarts) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilPoll(1), State::Paused);
  for (int tick : {140, 220, 300, 380, 460}) {
    for (int y : {199, 203, 204, 205, 206}) EXPECT_EQ(run.console().pixel(tick, y), 5) << tick << "," << y;
    EXPECT_EQ(run.console().pixel(tick - 1, 199), 0);
    EXPECT_EQ(run.console().pixel(tick, 198), 0);
    EXPECT_EQ(run.console().pixel(tick, 207), 0);
  }
  EXPECT_EQ(lesson::XX, 540);
}

TEST(Motion, ReadoutsShowTimeAndAreaOfTheirStep) {
  struct Readout {
    int step;
    const char* key;
    const char* time;
    const char* area;
  };
  const Readout readouts[] = {{1, "a", "   0.1 ", "   1.0 "},    {9, "A", "   0.9 ", "   9.0 "},
                              {40, "a", "   4.0 ", "  40.0 "},   {100, "A", "  10.0 ", " 100.0 "},
                              {199, "a", "  19.9 ", " 199.0 "}, {200, "A", "  20.0 ", " 200.0 "}};
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  for (const Readout& r : readouts) keyInStep(run, r.step, r.key);
  ASSERT_EQ(run.untilWait(), State::Paused);
  const Console& c = run.console();
  for (std::size_t k = 0; k < std::size(readouts); ++k) {
    const int column = 7 * static_cast<int>(k + 1);
    EXPECT_EQ(cells(c, column, 0, 7), readouts[k].time) << "step " << readouts[k].step << "\n" << run.grid();
    EXPECT_EQ(cells(c, column, 2, 7), readouts[k].area) << "step " << readouts[k].step;
    EXPECT_EQ(c.cell(column + 3, 0).colour, 4);
    EXPECT_EQ(c.cell(column + 3, 2).colour, 5);
  }
  EXPECT_EQ(c.textColour(), 7);
  EXPECT_EQ(lesson::CN, 6);
  EXPECT_FLOAT_EQ(lesson::T, 20.0f);
  EXPECT_EQ(lesson::M, 200.0f);
}

// Holding "a" down: one readout request in each of the first 15 steps.
TEST(Motion, TheEleventhReadoutAndLaterWriteNothing) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\ra");
  std::string top, bottom;
  for (int step = 1; step <= 14; ++step) {
    ASSERT_EQ(run.untilPoll(static_cast<std::uint64_t>(step)), State::Paused);
    if (step == 11) {  // ten readouts shown; the eleventh request just read
      top = run.console().rowText(0);
      bottom = run.console().rowText(2);
    }
    run.press("a");
  }
  ASSERT_EQ(run.untilWait(), State::Paused);
  const Console& c = run.console();
  EXPECT_EQ(lesson::CN, 15);
  EXPECT_EQ(c.rowText(0), top) << run.grid();
  EXPECT_EQ(c.rowText(2), bottom);
  EXPECT_EQ(cells(c, 70, 0, 10), "   1.0    ");
  EXPECT_EQ(cells(c, 70, 2, 10), "  10.0    ");
  EXPECT_FLOAT_EQ(lesson::T, 1.0f) << "ignored requests leave T and M";
  EXPECT_EQ(lesson::M, 10.0f);
}

TEST(Motion, AtMostOneKeyReadPerStepLaterKeysWait) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  keyInStep(run, 5, "aAa");
  ASSERT_EQ(run.untilPoll(8), State::Paused);
  EXPECT_EQ(cells(run.console(), 7, 0, 21), "   0.5    0.6    0.7 ") << run.grid();
  EXPECT_EQ(lesson::CN, 3);
}

class IgnoredInMotion : public ::testing::TestWithParam<std::string> {};

TEST_P(IgnoredInMotion, KeyLeavesTheMotionAlone) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  keyInStep(run, 3, GetParam());
  ASSERT_EQ(run.untilPoll(4), State::Paused);
  EXPECT_EQ(lesson::A_str, GetParam()) << "step 3 read the key";
  ASSERT_EQ(run.untilWait(), State::Paused) << "the motion runs to its end";
  EXPECT_EQ(lesson::X2, 460);
  EXPECT_EQ(lesson::CN, 0);
  EXPECT_EQ(cells(run.console(), 7, 0, 7), "       ");
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredInMotion, ::testing::Values("9", "b", "\r", " ", "q", "\x1b"));

class OneInStep : public ::testing::TestWithParam<int> {};

TEST_P(OneInStep, EndsTheProgramAfterThatStepsFigure) {
  const int step = GetParam();
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  if (step > 1) {
    ASSERT_EQ(run.untilPoll(static_cast<std::uint64_t>(step - 1)), State::Paused);
  }
  run.press("1");
  EXPECT_EQ(run.untilWait(), State::Ended);
  const float q = 60.0f + 2.0f * static_cast<float>(step);
  EXPECT_EQ(lesson::X2, q);
  EXPECT_EQ(run.console().pixel(static_cast<int>(q), 200), 13) << "the step's figure is drawn";
  EXPECT_TRUE(textAt(run.console(), static_cast<int>(q), 205, "Ｑ"_sj, 15));
  EXPECT_TRUE(onlyLabelsWhite(run.console(), static_cast<int>(q))) << "the earlier labels of Q are gone";
  EXPECT_EQ(run.console().rowText(5).find("終了"), std::string::npos) << "no quit prompt";
}

INSTANTIATE_TEST_SUITE_P(Steps, OneInStep, ::testing::Values(1, 2, 100, 200));

TEST(Motion, ClosingTextsAndBlankedInstructionRows) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilPoll(1), State::Paused);
  // Every cell of rows 14 to 22 marked: the blanking takes exactly columns
  // 10 to 69 of rows 15 to 22, and the text around that block survives it.
  Console& c = run.console();
  std::string mark;
  while (mark.size() < 80) mark += "0123456789";
  for (int row = 14; row <= 22; ++row) {
    c.locate(0, row);
    c.print(mark);
  }
  ASSERT_EQ(run.untilWait(), State::Paused);
  EXPECT_EQ(c.rowText(14), mark);
  for (int row = 15; row <= 22; ++row)
    EXPECT_EQ(c.rowText(row), mark.substr(0, 10) + std::string(60, ' ') + mark.substr(70)) << row << "\n"
                                                                                        << run.grid();
  EXPECT_TRUE(textAt(c, 50, 250, "２０秒"_sj, 9, 3));
  EXPECT_TRUE(textAt(c, 50, 300, "２００平方センチメートル"_sj, 11, 3));
  EXPECT_TRUE(textAt(c, 350, 350, "エンターキーを押してください。"_sj, 15));
}

// The first call fills the small triangle; later ones only add sides, whose
// fan leaves some pixels open. The figure must still cover nearly all of
// ABQ and never spill outside it.
TEST(Motion, FinalFigureCoversTheAreaOfTriangleABQ) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  int filled = 0;
  for (int y = 51; y < 250; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      if (run.console().pixel(x, y) != 11) continue;
      ++filled;
      // On or inside ABQ: side AQ steps 4.1 pixels a row, so a rasterised
      // pixel may stand up to 3 pixels right of the exact side.
      ASSERT_GE(x, 50) << x << "," << y;
      ASSERT_LE(y, 200) << x << "," << y;
      ASSERT_LE((x - 50) * 100, (y - 100) * 410 + 300) << x << "," << y;
    }
  const double area = 0.5 * (460 - 50) * (200 - 100);
  EXPECT_GT(filled, 0.9 * area) << "filled " << filled;
  EXPECT_LT(filled, 1.05 * area) << "filled " << filled;
}

// Before each step the dot on Q is painted over in the base line's colour and
// the label of Q taken away, so Q leaves no trail: after the whole motion the
// base line is side BQ (colour 11) up to Q and white beyond it, rows 201 and
// 202 white from B to the edge, all but the dot at Q's final place, and the
// only label of Q is the one under Q.
TEST(Motion, QLeavesNoTrailOfDotsOrLabels) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  const Console& c = run.console();
  const auto dot = std::make_unique<Console>();
  dot->dot(460, 200, 2, 13, 13);
  for (int y = 200; y <= 202; ++y)
    for (int x = 50; x < screen::kWidth; ++x) {
      const int expected = dot->pixel(x, y) == 13 ? 13 : y == 200 && x < 460 ? 11 : 15;
      ASSERT_EQ(c.pixel(x, y), expected) << x << "," << y;
    }
  EXPECT_TRUE(textAt(c, 460, 205, "Ｑ"_sj, 15));
  EXPECT_TRUE(onlyLabelsWhite(c, 460));
  EXPECT_TRUE(sideAQ(c, 460)) << "the last side AQ runs from A, not from near it";
  EXPECT_TRUE(textAt(c, 625, 205, "Ｘ"_sj, 15));
  EXPECT_TRUE(textAt(c, 35, 100, "Ａ"_sj, 15));
  EXPECT_TRUE(textAt(c, 35, 200, "Ｂ"_sj, 15));
}

TEST(Motion, EveryFrameShownHasQsDotAndLabelAtQ) {
  LessonRun run;
  ASSERT_EQ(run.untilWait(), State::Paused);
  int frames = 0, bad = 0;
  run.onFrame([&](const Console& c) {
    ++frames;
    const int q = static_cast<int>(lesson::X2);
    if (c.pixel(q, 200) != 13 || !textAt(c, q, 205, "Ｑ"_sj, 15)) ++bad;
  });
  run.press("\r");
  ASSERT_EQ(run.untilWait(), State::Paused);
  EXPECT_GE(frames, 200) << "a frame every step";
  EXPECT_EQ(bad, 0) << "of " << frames << " frames";
}

}  // namespace
