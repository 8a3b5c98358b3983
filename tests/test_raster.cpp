/*
 * Draws with the program's graphics and text services on a console owned by the test, then
 * compares the resulting pixel plane and text grid with exact counts, mirrored positions or a
 * saved copy. The fixture first sets a window in which one world unit is one pixel, so coordinates
 * can be read as pixels. Parameterised cases cover line ends, clipping and the changed area. For
 * the changed area, a run shows a frame after each service, and a frame checker reports when what
 * was shown differs from the console's picture. The last test copies a whole console and runs the
 * copy on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/services.h"
#include "tests/console_fixture.h"
#include "tests/shown_frames.h"

namespace {

using screen::Console;
using screen::kHeight;
using screen::kWidth;

// Non-finite coordinates must draw nothing, which differs from huge finite ones: those are still
// clipped to the part that crosses the plane.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Scans the whole plane, so a total also catches stray pixels far from the shape. It means
// something only for a colour that nothing else in the test has drawn.
int countColour(const Console& c, int colour) {
  int n = 0;
  for (auto p : c.plane()) n += p == colour;
  return n;
}

// The services act on a console of the test's own.
class Raster : public testing_console::OnAConsole {
 protected:
  void SetUp() override { PsWINDOW1(0, 0, 639, 399); }
};

// Ends must be whole numbers inside the plane, because the test casts them to int to look up the
// end pixels.
struct LineCase {
  float x1, y1, x2, y2;
};

// GoogleTest finds this overload by the argument's type and uses it to name the case in failure
// messages, instead of dumping the struct's bytes.
void PrintTo(const LineCase& l, std::ostream* os) {
  *os << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one that Raster already has.
class LineEnds : public Raster, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEnds, BothEndsIncludedAndOnePixelPerStep) {
  const LineCase l = GetParam();
  PsLINE(l.x1, l.y1, l.x2, l.y2, 11);
  EXPECT_EQ(console->pixel(static_cast<int>(l.x1), static_cast<int>(l.y1)), 11);
  EXPECT_EQ(console->pixel(static_cast<int>(l.x2), static_cast<int>(l.y2)), 11);
  // The longer axis sets the number of steps. From (50,100) to (460,200) the distances are 410 and
  // 100, so 411 pixels are expected; a line from (7,7) to itself has no steps and one pixel.
  const int steps = static_cast<int>(std::max(std::fabs(l.x2 - l.x1), std::fabs(l.y2 - l.y1)));
  EXPECT_EQ(countColour(*console, 11), steps + 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineEnds,
                         ::testing::Values(LineCase{50, 200, 639, 200}, LineCase{639, 202, 50, 202},
                                           LineCase{50, 200, 50, 100}, LineCase{50, 100, 460, 200},
                                           LineCase{460, 200, 50, 100}, LineCase{0, 0, 639, 399},
                                           LineCase{7, 7, 7, 7}, LineCase{0, 399, 639, 0}));

struct ClipCase {
  float x1, y1, x2, y2;
  int expectedPixels;  // pixels inside the plane; -1: no more than one line can have
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ") " << c.expectedPixels << " pixels";
}

class Clipping : public Raster, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(Clipping, DrawsOnlyWhatFallsInside) {
  const ClipCase c = GetParam();
  PsLINE(c.x1, c.y1, c.x2, c.y2, 9);
  // One pixel per step along the longer axis can never exceed the plane's width, so this bound
  // holds even where rounding makes the exact path unpredictable.
  if (c.expectedPixels < 0)  // beyond any precision: still at most one line's worth
    EXPECT_LE(countColour(*console, 9), kWidth);
  else
    EXPECT_EQ(countColour(*console, 9), c.expectedPixels);
}

// Both ends count when they are inside: from x = -5 to 5 the pixels 0 to 5 remain, which is 6, and
// from 630 to 700 the pixels 630 to 639 remain, which is 10. The long diagonal from (0,0) leaves
// through the bottom edge, so it has one pixel per row.
INSTANTIATE_TEST_SUITE_P(
    Lines, Clipping,
    ::testing::Values(ClipCase{-1e9f, 10, 1e9f, 10, kWidth}, ClipCase{-5, 10, 5, 10, 6},
                      ClipCase{630, 5, 700, 5, 10}, ClipCase{20, -1e30f, 20, 1e30f, kHeight},
                      ClipCase{-kInf, 10, kInf, 10, 0}, ClipCase{kNaN, 10, 20, 10, 0},
                      ClipCase{-100, -100, -1, -1, 0}, ClipCase{640, 0, 1e20f, 1e20f, 0},
                      ClipCase{0, 0, 1e30f, 1e30f, kHeight},
                      ClipCase{-1e38f, -1e38f, 1e38f, 1e38f, -1}));

TEST_F(Raster, HugeDotsFillsAndTextsStayInsideThePlane) {
  PsCIRCLE(1e30f, 1e30f, 2, 13, 13);
  PsCIRCLE(320, 200, 1e30f, 13, 13);
  PsCIRCLE(kNaN, 0, 2, 4, 4);
  PsPAINT(-1, 5, 11);
  PsPAINT(kInf, 5, 11);
  PsSYMBOL40(-1e30f, 1e30f, "Ｘ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(kNaN, 10, "Ｘ"_sj, 3, 3, 15, 0);
  // This count also covers the calls after the huge dot: a pixel set by the NaN dot in colour 4,
  // or by a fill or text, would replace a 13 and lower the total.
  EXPECT_EQ(countColour(*console, 13), kWidth * kHeight);  // the huge dot covers all
  EXPECT_EQ(countColour(*console, 11), 0);
  EXPECT_EQ(countColour(*console, 15), 0);
}

// The fifth argument is the fill and the fourth the outline. Different colours let the test tell
// the two apart.
TEST_F(Raster, DotIsFilledRoundAndSymmetric) {
  PsCIRCLE(100, 100, 2, 13, 4);
  EXPECT_EQ(console->pixel(100, 100), 4) << "inside in the fill colour";
  for (auto [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}})
    EXPECT_EQ(console->pixel(100 + dx, 100 + dy), 13) << dx << "," << dy;
  EXPECT_EQ(console->pixel(102, 102), 0) << "the corners stay out: round";
  EXPECT_EQ(console->pixel(103, 100), 0);
  int n = 0;
  for (int y = 95; y <= 105; ++y)
    for (int x = 95; x <= 105; ++x) {
      const bool set = console->pixel(x, y) != 0;
      n += set;
      // 200 - x mirrors a column about the centre at 100, so 98 is compared with 102.
      EXPECT_EQ(set, console->pixel(200 - x, y) != 0) << "mirror in x at " << x << "," << y;
      EXPECT_EQ(set, console->pixel(x, 200 - y) != 0) << "mirror in y at " << x << "," << y;
    }
  // 21 is the 5 by 5 square around the centre without its four corners.
  EXPECT_EQ(n, 21);
}

// A closed box of rules; the fill stays inside it.
TEST_F(Raster, FillIsBoundedByTheFillColourOnly) {
  PsLINE(10, 10, 30, 10, 11);
  PsLINE(30, 10, 30, 30, 11);
  PsLINE(30, 30, 10, 30, 11);
  PsLINE(10, 30, 10, 10, 11);
  PsLINE(15, 15, 25, 15, 5);  // another colour inside is filled over
  PsPAINT(20, 20, 11);
  for (int y = 10; y <= 30; ++y)
    for (int x = 10; x <= 30; ++x) ASSERT_EQ(console->pixel(x, y), 11) << x << "," << y;
  // The box spans 10 to 30 inclusive, 21 pixels a side. The loop has found all of them coloured,
  // so an equal total proves that nothing leaked outside.
  EXPECT_EQ(countColour(*console, 11), 21 * 21);
}

TEST_F(Raster, FillDoesNotLeakThroughADiagonalSide) {
  // The lesson's triangle: sides drawn in the fill colour, seed right above B.
  PsLINE(50, 200, 50, 100, 11);
  PsLINE(50, 100, 60, 200, 11);
  PsLINE(60, 200, 50, 200, 11);
  // The slanted side moves only 10 columns in 100 rows, so it is a staircase of short vertical
  // runs. A fill that stepped diagonally could slip between two of them.
  PsPAINT(51, 199, 11);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (console->pixel(x, y) == 11) {
        // Every coloured pixel lies within the triangle's bounding cone.
        ASSERT_GE(x, 50);
        ASSERT_LE(y, 200);
        ASSERT_GE(y, 100);
        // The side gains one column every ten rows, and the extra 1 allows for rounding. At y =
        // 150 the limit is x = 56.
        ASSERT_LE(x - 50, (y - 100) / 10 + 1) << x << "," << y;
      }
  // The three sides alone have at most 210 pixels, so passing 500 shows that the inside was really
  // filled.
  EXPECT_GT(countColour(*console, 11), 500);
}

TEST_F(Raster, FillFromASeedOfTheFillColourChangesNothing) {
  PsLINE(0, 50, 639, 50, 11);
  PsLINE(100, 100, 200, 100, 5);
  const Console::Plane before = console->plane();
  // The seed lies on the line of colour 11, which is already a boundary for this fill. The line in
  // colour 5 and the empty background must both stay as they were.
  PsPAINT(300, 50, 11);
  EXPECT_EQ(console->plane(), before);
}

TEST_F(Raster, FillOfAnOpenPlaneCoversEverything) {
  // No pixel has colour 4 yet, so only the edges of the plane stop the fill.
  PsPAINT(320, 200, 4);
  EXPECT_EQ(countColour(*console, 4), kWidth * kHeight);
}

// A 16-pixel glyph at x = 625 reaches x = 640, one column past the edge.
TEST_F(Raster, XAtTheRightEdgeLosesItsLastColumn) {
  PsSYMBOL40(600, 205, "Ｘ"_sj, 1, 1, 15, 0);
  // The copy must be taken before the clear, since it keeps the uncut glyph for comparison.
  const Console reference = *console;
  int lastColumn = 0;
  // Column 615 is the sixteenth of a glyph that starts at 600, the one that falls off when the
  // glyph starts at 625. Its set pixels are subtracted from the expected total below.
  for (int y = 205; y < 221; ++y) lastColumn += reference.pixel(615, y) == 15;
  PsCLS();
  PsSYMBOL40(625, 205, "Ｘ"_sj, 1, 1, 15, 0);
  for (int y = 205; y < 221; ++y) {
    for (int x = 0; x < 15; ++x)
      EXPECT_EQ(console->pixel(625 + x, y), reference.pixel(600 + x, y)) << x << "," << y;
    EXPECT_EQ(console->pixel(0, y + 1), 0) << "the lost column must not wrap to the next row";
  }
  EXPECT_EQ(countColour(*console, 15), countColour(reference, 15) - lastColumn);
}

TEST_F(Raster, DrawModeOneTakesATextAwayAndTouchesNothingElse) {
  PsLINE(30, 100, 90, 100, 11);  // a rule through the text
  PsSYMBOL40(40, 92, "Ｑ"_sj, 1, 1, 15, 0);
  // Without this, a blank glyph would let the later count of zero pass without testing anything.
  ASSERT_GT(countColour(*console, 15), 10);
  PsSYMBOL40(40, 92, "Ｑ"_sj, 1, 1, 15, 1);
  EXPECT_EQ(countColour(*console, 15), 0);
  // The rule survives outside the glyph's pixels.
  EXPECT_EQ(console->pixel(30, 100), 11);
  // The glyph covers columns 40 to 55, so both ends of the rule lie clear of it.
  EXPECT_EQ(console->pixel(90, 100), 11);
  const Console::Plane afterFirst = console->plane();
  // Removal must not work by toggling: an exclusive-or would bring the text back on the second
  // call.
  PsSYMBOL40(40, 92, "Ｑ"_sj, 1, 1, 15, 1);
  EXPECT_EQ(console->plane(), afterFirst) << "taking away twice changes nothing";
}

TEST_F(Raster, ScaleThreeBlowsEachPixelUpToThreeByThree) {
  PsSYMBOL40(0, 0, "秒"_sj, 1, 1, 9, 0);
  const Console small = *console;
  PsCLS();
  PsSYMBOL40(100, 100, "秒"_sj, 3, 3, 9, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      ASSERT_EQ(console->pixel(100 + x, 100 + y), small.pixel(x / 3, y / 3)) << x << "," << y;
  // Nine pixels for each small one, counted over the whole plane, so nothing may be drawn outside
  // the 48 by 48 block.
  EXPECT_EQ(countColour(*console, 9), 9 * countColour(small, 9));
}

TEST_F(Raster, TextAdvancesByTheWidthOfEachCharacter) {
  PsSYMBOL40(0, 0, "A時B"_sj, 1, 1, 15, 0);
  Console whole = *console;
  PsCLS();
  PsSYMBOL40(0, 0, "A"_sj, 1, 1, 15, 0);
  // A single-byte character is 8 pixels wide and a double-byte one 16, so the parts start at 0, 8
  // and 24.
  PsSYMBOL40(8, 0, "時"_sj, 1, 1, 15, 0);
  PsSYMBOL40(24, 0, "B"_sj, 1, 1, 15, 0);
  EXPECT_EQ(console->plane(), whole.plane());
}

TEST_F(Raster, ClearResetsPlaneAndGrid) {
  PsLINE(0, 0, 639, 399, 15);
  PsLOCATE(3, 3);
  PsPRINT5("abc", 0);
  PsCLS();
  EXPECT_EQ(countColour(*console, 0), kWidth * kHeight);
  for (const auto& cell : console->grid()) ASSERT_EQ(cell.byte, ' ');
}

// World coordinates go to the nearest pixel.
TEST_F(Raster, WorldPointsRoundToTheNearestPixel) {
  // A line whose two ends coincide draws a single pixel, which makes it a probe for rounding: 10.6
  // goes up to 11 and 20.4 down to 20.
  PsLINE(10.6f, 20.4f, 10.6f, 20.4f, 11);
  EXPECT_EQ(console->pixel(11, 20), 11);
  PsWINDOW1(0, 0, 63.9f, 39.9f);  // ten pixels a unit
  // 1.04 units are 10.4 pixels and round to 10; 2.96 units are 29.6 and round to 30.
  PsLINE(1.04f, 2.96f, 1.04f, 2.96f, 12);
  EXPECT_EQ(console->pixel(10, 30), 12);
  EXPECT_EQ(countColour(*console, 11) + countColour(*console, 12), 2);
}

// After every service, the frame shown is the whole picture: each pixel the
// service changed lies inside the changed rectangle the window and the page
// repaint. Each case runs on a scene of lines, a fill and text, shown first.
struct ChangedCase {
  const char* name;
  std::vector<std::function<void()>> steps;  // the frame is shown after each
};
void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class ChangedArea : public Raster, public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(ChangedArea, HoldsEveryPixelTheServiceChanged) {
  testing_frames::ShownFrameCheck shown(*console);
  screen::Run run(*console, shown);
  const screen::ActiveConsole active(run);
  // The background has to come first: a fill is stopped only by its own colour, so it would paint
  // over lines drawn earlier.
  PsPAINT(0, 0, 1);
  for (float x : {100.0f, 200.0f}) PsLINE(x, 100, x, 150, 15);
  for (float y : {100.0f, 150.0f}) PsLINE(100, y, 200, y, 15);
  PsCONSOLE(0, 23);
  for (int row = 0; row < 23; ++row) {
    // The column comes first, then the row. Each row starts one column further right, so the rows
    // differ and a scroll changes the picture.
    PsLOCATE(row, row);
    PsPRINT5("時間 ab"_sj, 2);
  }
  // Shows the scene before the steps, so that each later frame has only its own step's changes to
  // account for.
  run.flush();
  ASSERT_EQ(shown.fault(), "") << "the scene";
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Console::Plane before = console->plane();
    const Console::Grid grid = console->grid();
    GetParam().steps[i]();
    // A step without effect would pass the frame check trivially, so the plane or the grid has to
    // differ first.
    ASSERT_TRUE(console->plane() != before || console->grid() != grid) << "step " << i << " changes nothing";
    run.flush();
    ASSERT_EQ(shown.fault(), "") << "after step " << i;
  }
}

// Steps of a case build on each other, as when the second symbol step takes away the text of the
// first. Several shapes touch the right or bottom edge, where a changed area has to be cut. The
// box in colour 15 does not hold back the fill in 12, so that change reaches far beyond the box.
INSTANTIATE_TEST_SUITE_P(
    EveryService, ChangedArea,
    ::testing::Values(
        ChangedCase{"Lines",
                    {[] { PsLINE(50, 100, 460, 200, 11); }, [] { PsLINE(460, 200, 50, 100, 12); },
                     [] { PsLINE(639, 0, 639, 399, 9); }, [] { PsLINE(0, 399, 639, 399, 9); }}},
        ChangedCase{"Dots",
                    {[] { PsCIRCLE(300, 200, 10, 13, 13); }, [] { PsCIRCLE(300, 200, 2, 15, 4); },
                     [] { PsCIRCLE(639, 399, 5, 4, 4); }}},
        ChangedCase{"Fills", {[] { PsPAINT(150, 125, 12); }, [] { PsPAINT(50, 300, 5); }}},
        ChangedCase{"Symbols",
                    {[] { PsSYMBOL40(50, 300, "２００平方センチメートル"_sj, 3, 3, 11, 0); },
                     [] { PsSYMBOL40(50, 300, "２００平方センチメートル"_sj, 3, 3, 11, 1); },
                     [] { PsSYMBOL40(625, 205, "Ｘ"_sj, 1, 1, 15, 0); },
                     [] { PsSYMBOL40(100, 110, "AQ"_sj, 2, 1, 14, 0); }}},
        ChangedCase{"Printing",
                    {[] {
                       PsLOCATE(10, 15);
                       PsCOLOR(4);
                       // The four bytes take columns 10 to 13 and the cursor stays at 14. The next
                       // step's "xyz" therefore overwrites the 時 that the scene put at columns 15
                       // and 16.
                       PsPRINT5("面積"_sj, 2);
                     },
                     [] { PsPRINT5("xyz", 2); }, [] { PsPRINT5("時"_sj, 0); },
                     [] {
                       // At 8 pixels a column, the character fills pixels 624 to 639, right up to
                       // the edge.
                       PsLOCATE(78, 3);
                       PsPRINT5("秒"_sj, 2);
                     }}},
        // The frame pairs a row's bytes as it finds them, not as each text
        // did: a write next to a lead byte changes the glyph drawn from it.
        // Row 5 of the scene holds 時間 at columns 5 to 8, then a blank and "ab".
        ChangedCase{"LeadPrintedAloneThenItsTrail",
                    {[] {
                       PsLOCATE(40, 5);
                       // The lead byte stands alone at first. The "A" of the next step lands at
                       // column 41 and is a valid Shift-JIS trail, so the glyph beginning at
                       // column 40 changes although only column 41 is written.
                       PsPRINT5("\x81", 2);
                     },
                     [] { PsPRINT5("A", 2); }}},
        ChangedCase{"TrailOverwritten",
                    {[] {
                       PsLOCATE(6, 5);
                       // "!" cannot be a Shift-JIS trail byte, so the lead left at column 5 loses
                       // its partner and the change reaches one column to the left of the write.
                       PsPRINT5("!", 2);
                     }}},
        ChangedCase{"LeadOverwritten",
                    {[] {
                       PsLOCATE(5, 5);
                       // The trail left at column 6 is 0x9E, which is also a lead value in
                       // Shift-JIS. It can pair with column 7, so the change can run on to column
                       // 8.
                       PsPRINT5("x", 2);
                     }}},
        ChangedCase{"LeadPrintedBeforeATrail",
                    {[] {
                       PsLOCATE(9, 5);
                       // Column 9 was blank. The new lead can take the "a" at column 10 as its
                       // trail, so the change extends to the right of the written byte.
                       PsPRINT5("\x81", 2);
                     }}},
        ChangedCase{"LeadShiftsThePairsAfterIt",
                    {[] {
                       PsLOCATE(4, 5);
                       // The new lead takes the first byte of 時 as its trail, and the following
                       // bytes then pair one column out of step. One written byte can thus alter
                       // everything through column 8.
                       PsPRINT5("\x81", 2);
                     }}},
        ChangedCase{"Scrolling",
                    {[] {
                       PsLOCATE(0, 22);
                       // Row 22 is the last row of the scene. Even an empty text must change the
                       // screen here, and the next step prints wherever this one leaves the
                       // cursor.
                       PsPRINT5("", 0);
                     },
                     [] { PsPRINT5("時間"_sj, 0); }}},
        ChangedCase{"Clearing", {[] { PsCLS(); }}}),
    [](const ::testing::TestParamInfo<ChangedCase>& p) { return std::string(p.param.name); });

// A console is a value: a copy has the screen, the cursor, the colours, the
// format, the keys, the checks and what is yet to show. A run on the copy
// shows its first frame whole, whatever the copy says changed.
TEST_F(Raster, ACopyHasAllOfTheMachineAndARunOnItShowsItWhole) {
  PsLINE(10, 10, 300, 200, 11);
  PsLOCATE(5, 3);
  PsCOLOR(4);
  PsPRINT_USINGs(" ###.# "_sj);
  PsPRINT5("時間"_sj, 2);
  PbCheckTrapMsg();
  console->type("a");

  Console copy = *console;
  EXPECT_TRUE(copy.plane() == console->plane() && copy.grid() == console->grid());
  // Two double-byte characters from column 5 use four columns, and printing with 2 leaves the
  // cursor right behind them.
  EXPECT_EQ(copy.cursorColumn(), 9);
  EXPECT_EQ(copy.cursorRow(), 3);
  EXPECT_EQ(copy.textColour(), 4);
  EXPECT_EQ(copy.usingFormat(), " ###.# ");
  EXPECT_EQ(copy.keysWaiting(), 1u);
  EXPECT_EQ(copy.checks(), 1u);
  // Compared before takeChanged below, which alters the copy's record of changes but not the
  // original's.
  EXPECT_EQ(copy.changed(), console->changed());

  copy.takeChanged();  // as if shown elsewhere
  testing_frames::ShownFrameCheck shown(copy);
  {
    // The inner scope ends the run before the frames are counted, so a frame shown while the run
    // is being destroyed would be counted too.
    screen::Run run(copy, shown);
    run.flush();
  }
  EXPECT_EQ(shown.frames(), 1u);
  EXPECT_EQ(shown.fault(), "");
}

}  // namespace
