/*
 * Checks what printing does to the text grid and to the picture rendered from it. The tests call
 * the Ps services, which act on the fixture's console, then either read back cells, rows and the
 * cursor or render a frame, 640 pixels to a line, and compare it pixel by pixel. Tests on the Text
 * fixture start with rows 0 to 22 as the print rows; one that needs others calls PsCONSOLE first
 * and places the cursor afterwards, because PsCONSOLE moves it. The palette test stands apart and
 * uses no console.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "screen/console.h"
#include "screen/font.h"
#include "screen/services.h"
#include "tests/console_fixture.h"

namespace {

using screen::Console;

class Text : public testing_console::OnAConsole {
 protected:
  // Leaves rows 23 and 24 of the 25-row grid outside the print rows, which the scrolling tests
  // rely on.
  void SetUp() override { PsCONSOLE(0, 23); }
  std::uint8_t byteAt(int column, int row) const { return console->cell(column, row).byte; }
};

struct ItemCase {
  int itemCode;
  int column, row;  // where the cursor stands afterwards
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << "item code " << c.itemCode; }

// WithParamInterface adds the parameter to a class that is already a test fixture; TestWithParam
// would bring in a second Test base.
class ItemCodes : public Text, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemCodes, LeaveTheCursorWhereTheyShould) {
  PsLOCATE(10, 15);
  PsPRINTs();
  PsPRINT5("時間ab"_sj, GetParam().itemCode);
  PsPRINTend();
  EXPECT_EQ(console->cursorColumn(), GetParam().column);
  EXPECT_EQ(console->cursorRow(), GetParam().row);
}

// "時間ab" is 2 + 2 + 1 + 1 = 6 Shift-JIS bytes, so from column 10 it ends at 16. Code 2 leaves the
// cursor there on row 15; code 0 ends the line, giving column 0 of row 16.
INSTANTIATE_TEST_SUITE_P(Print, ItemCodes,
                         ::testing::Values(ItemCase{0, 0, 16}, ItemCase{2, 16, 15}));

TEST_F(Text, OneColumnPerShiftJisByteInTheTextColour) {
  PsCOLOR(4);
  PsLOCATE(7, 0);
  PsPRINT5("時A"_sj, 2);
  const std::uint8_t expected[] = {0x8E, 0x9E, 'A'};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(byteAt(7 + i, 0), expected[i]) << i;
    EXPECT_EQ(console->cell(7 + i, 0).colour, 4) << i;
  }
  EXPECT_EQ(byteAt(10, 0), ' ');
  // The length 11 counts bytes of the returned text, not columns: seven blanks, three bytes of
  // UTF-8 for 時 and one for A. On the grid the same text takes ten columns.
  EXPECT_EQ(console->rowText(0).substr(0, 11), "       時A");
}

TEST_F(Text, DoubleByteCharacterNeverSplitsAcrossRows) {
  PsLOCATE(79, 3);
  PsPRINT5("時"_sj, 2);
  // Only one column is left, so it stays blank and both bytes go to the start of row 4.
  EXPECT_EQ(byteAt(79, 3), ' ') << console->gridText();
  EXPECT_EQ(byteAt(0, 4), 0x8E);
  EXPECT_EQ(byteAt(1, 4), 0x9E);
  EXPECT_EQ(console->cursorColumn(), 2);
}

TEST_F(Text, SingleByteFillsColumn79AndTheNextWraps) {
  PsLOCATE(79, 3);
  PsPRINT5("ab", 2);
  EXPECT_EQ(byteAt(79, 3), 'a');
  EXPECT_EQ(byteAt(0, 4), 'b');
}

TEST_F(Text, PrintingPastThePrintRowsScrollsOnlyThem) {
  PsLOCATE(0, 23);  // outside the print rows: held to their last
  EXPECT_EQ(console->cursorRow(), 22);
  PsLOCATE(0, 0);
  PsPRINT5("top", 0);
  PsLOCATE(0, 22);
  PsPRINT5("last", 0);
  // Ending the line on row 22, the last print row, scrolls the print rows up by one: "last" moves
  // to row 21, row 22 becomes blank and "top" leaves row 0.
  EXPECT_EQ(console->rowText(21).substr(0, 4), "last") << console->gridText();
  EXPECT_EQ(console->rowText(22).substr(0, 4), "    ");
  EXPECT_EQ(console->rowText(0).substr(0, 3), "   ") << "row 0 scrolled away";
  EXPECT_EQ(console->cursorRow(), 22);
}

TEST_F(Text, RowsOutsideThePrintRowsAreNeverWritten) {
  // A copy of the grid, so the prints that follow cannot change what they are compared with.
  Console::Grid before = console->grid();
  PsLOCATE(0, 0);
  // Forty ended lines are more than the 23 print rows hold, so the loop is sure to scroll.
  for (int i = 0; i < 40; ++i) PsPRINT5(PfSPACE24(60), 0);
  for (int row = 23; row < 25; ++row)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(console->cell(c, row), before[row * 80 + c]);
}

// Where the cursor stands after the services that move it: CLS and the
// print rows put it at the start of their first row; LOCATE holds it to the
// grid's columns and to the print rows.
struct CursorCase {
  const char* name;
  // Kept as a function because the parameters are built before a fixture has made its console; it
  // runs inside the test body.
  std::function<void()> act;
  int column, row;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class Cursor : public Text, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(Cursor, StandsWhereTheRuleSays) {
  PsCONSOLE(5, 10);  // rows 5 .. 14
  PsLOCATE(30, 9);
  // Leaves the cursor at column 33 of row 9, a place none of the cases expects, so an action that
  // fails to move it is noticed.
  PsPRINT5("abc", 2);
  GetParam().act();
  EXPECT_EQ(console->cursorColumn(), GetParam().column);
  EXPECT_EQ(console->cursorRow(), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Cursor,
    ::testing::Values(CursorCase{"ClearGoesToTheFirstPrintRow", [] { PsCLS(); }, 0, 5},
                      CursorCase{"NewPrintRowsStartTheirFirstRow", [] { PsCONSOLE(2, 20); }, 0, 2},
                      CursorCase{"PrintRowsBeyondTheGridAreCut", [] { PsCONSOLE(-4, 99); }, 0, 0},
                      CursorCase{"LocateHoldsTheColumnToTheGrid", [] { PsLOCATE(200, 7); }, 79, 7},
                      CursorCase{"LocateHoldsANegativeColumn", [] { PsLOCATE(-3, 7); }, 0, 7},
                      CursorCase{"LocateHoldsARowAboveThePrintRows", [] { PsLOCATE(4, 0); }, 4, 5},
                      CursorCase{"LocateHoldsARowBelowThePrintRows", [] { PsLOCATE(4, 24); }, 4, 14}),
    [](const ::testing::TestParamInfo<CursorCase>& p) { return std::string(p.param.name); });

TEST_F(Text, UsingPrintsTheFieldAndEndsTheLine) {
  PsLOCATE(70, 2);
  PsPRINT_USINGs(" ###.# "_sj);
  PsPRINT_USING4(200.0f, 0);
  PsPRINT_USINGend();
  // The field starts at column 70 and is seven characters wide, " 200.0 "; the other three blanks
  // are columns 77 to 79.
  EXPECT_EQ(console->rowText(2).substr(70), " 200.0    ");
  EXPECT_EQ(console->cursorColumn(), 0);
  EXPECT_EQ(console->cursorRow(), 3);
}

TEST_F(Text, SpaceGivesThatManyBlanks) {
  EXPECT_EQ(PfSPACE24(60), std::string(60, ' '));
  EXPECT_EQ(PfSPACE24(0), "");
}

// The grid lies in front of the plane: only a glyph's pixels cover it.
TEST_F(Text, GlyphPixelsOnlyCoverTheGraphics) {
  PsPAINT(0, 0, 11);
  PsLOCATE(0, 0);
  PsCOLOR(4);
  PsPRINT5("A", 2);
  auto frame = std::make_unique<screen::Frame>();
  console->render(*frame);
  // The expected shape comes from the font itself, so a redrawn glyph needs no change here.
  const auto glyph = screen::font::decode("A", 0).glyph;
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      // Bit 15 of a glyph row is its leftmost pixel, so a glyph 8 pixels wide uses only the upper
      // byte.
      const bool on = glyph.rows[y] & (0x8000u >> x);
      ink += on;
      ASSERT_EQ((*frame)[y * 640 + x], on ? screen::kPalette[4] : screen::kPalette[11]) << x << "," << y;
    }
  // Without this, a glyph with no pixels set would pass the loop above.
  EXPECT_GT(ink, 0);
  EXPECT_EQ((*frame)[8], screen::kPalette[11]) << "a blank cell shows the graphics";
}

// What the learner sees of printed text: each character's glyph at its grid
// position (8 pixels a column, 16 a row; a double-byte character takes two
// columns and its whole 16-pixel glyph), set pixels in the text colour, the
// rest of the cell and every other pixel the plane's colour.
struct ShownCase {
  const char* name;
  int column, row;
  std::vector<std::pair<int, std::string>> parts;  // colour, Shift-JIS text; together they fit the row
};
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class ShownText : public Text, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownText, GlyphsAtTheirCellsInTheirColourInFrontOfThePlane) {
  const ShownCase& c = GetParam();
  constexpr int kPlaneColour = 11;
  PsPAINT(0, 0, kPlaneColour);
  // Opens row 24 to printing for the case at the right edge; with the fixture's print rows,
  // PsLOCATE would hold it to row 22.
  PsCONSOLE(0, screen::kRows);
  PsLOCATE(c.column, c.row);
  for (const auto& [colour, text] : c.parts) {
    PsCOLOR(colour);
    PsPRINT5(text, 2);
  }
  auto frame = std::make_unique<screen::Frame>();
  console->render(*frame);

  std::vector<std::uint32_t> expected(frame->size(), screen::kPalette[kPlaneColour]);
  // The expected picture is built in pixels: column 78 of row 24 starts at x = 624, y = 384, and a
  // glyph 16 pixels wide there ends at x = 639, the last of the line.
  int left = c.column * 8;
  const int top = c.row * 16;
  for (const auto& [colour, text] : c.parts)
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<std::uint8_t>(text[i]);
      // The index moves by bytes and the left edge by pixels, so a wrong lead-byte decision would
      // shift every later glyph; the width check below ties the two together.
      const int bytes = screen::font::isLead(b) ? 2 : 1;
      const screen::font::Glyph g = screen::font::decode(text, i).glyph;
      ASSERT_EQ(g.width, 8 * bytes) << "byte " << i;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < g.width; ++x)
          if (g.rows[y] & (0x8000u >> x)) expected[(top + y) * 640 + left + x] = screen::kPalette[colour];
      i += static_cast<std::size_t>(bytes);
      left += g.width;
    }
  int ink = 0;
  for (std::size_t i = 0; i < frame->size(); ++i) {
    ink += expected[i] != screen::kPalette[kPlaneColour];
    ASSERT_EQ((*frame)[i], expected[i]) << "pixel " << i % 640 << "," << i / 640;
  }
  EXPECT_GT(ink, 0);
}

// The half-width kana are single bytes above 0x7F, one column each, so they tell a lead byte from
// a byte that merely has its high bit set.
INSTANTIATE_TEST_SUITE_P(
    Render, ShownText,
    ::testing::Values(ShownCase{"HalfWidth", 0, 0, {{4, "A"}}}, ShownCase{"HalfWidthKana", 40, 12, {{15, "\xB1\xDF"}}},
                      ShownCase{"FullWidth", 10, 15, {{7, "時間"_sj}}},
                      ShownCase{"MixedWidths", 30, 5, {{13, "Ａa時1ル9"_sj}}},
                      ShownCase{"FullWidthAtTheRightEdge", 78, 24, {{9, "ル"_sj}}},
                      ShownCase{"EachCellInItsOwnColour", 7, 0, {{4, "時間"_sj}, {5, " 12.5"}, {13, "秒"_sj}}},
                      ShownCase{"QuitQuestion", 40, 5, {{7, " 終了しますか。（Ｙ＝１，Ｎ＝９） "_sj}}}),
    [](const ::testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

// Sixteen colours by their bits: bit 0 blue, bit 1 red, bit 2 green, each
// 0xAA when set; bit 3 adds 0x55 to every channel (the light eight).
TEST(Palette, SixteenColoursByTheirBits) {
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint32_t light = i & 8 ? 0x55 : 0;
    const std::uint32_t blue = (i & 1 ? 0xAA : 0) + light, red = (i & 2 ? 0xAA : 0) + light,
                        green = (i & 4 ? 0xAA : 0) + light;
    // Colour 12 is binary 1100: light adds 0x55 to each channel and bit 2 adds 0xAA to green,
    // giving 0x55FF55. A channel's largest sum, 0xAA + 0x55, is 0xFF, so none spills into its
    // neighbour.
    EXPECT_EQ(screen::kPalette[i], red << 16 | green << 8 | blue) << "colour " << i;
  }
}

TEST_F(Text, UndecodableBytesShowTheReplacementGlyph) {
  PsLOCATE(0, 0);
  PsPRINT5(std::string("\x81", 1), 2);  // a lead byte with nothing after it
  auto frame = std::make_unique<screen::Frame>();
  console->render(*frame);
  const auto glyph = screen::font::replacementHalf();
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = glyph.rows[y] & (0x8000u >> x);
      ink += on;
      // The test sets no text colour, so it asks only whether a pixel differs from colour 0, the
      // unpainted plane.
      ASSERT_EQ((*frame)[y * 640 + x] != screen::kPalette[0], on) << x << "," << y;
    }
  EXPECT_GT(ink, 0);
}

}  // namespace
