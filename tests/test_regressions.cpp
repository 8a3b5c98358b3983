// Faults the fuzz targets (fuzz/) found, kept as cases so they stay fixed.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "screen/console.h"
#include "screen/font.h"
#include "screen/run.h"
#include "screen/services.h"

namespace {

using screen::Console;

// Whether the glyph pixel over plane pixel (px, py) is set, for a text drawn
// with its top-left corner at pixel (x, y): each glyph pixel is an xScale by
// yScale block, each character as wide as its glyph times xScale.
bool inkAt(std::string_view text, long long x, long long y, long long xScale, long long yScale,
           long long px, long long py) {
  if (py < y || py >= y + 16 * yScale) return false;
  const long long row = (py - y) / yScale;
  long long left = x;
  for (std::size_t i = 0; i < text.size() && left <= px;) {
    const screen::font::Decoded d = screen::font::decode(text, i);
    i += static_cast<std::size_t>(d.bytes);
    const long long right = left + d.glyph.width * xScale;
    if (px < right) return d.glyph.rows[row] & (0x8000u >> ((px - left) / xScale));
    left = right;
  }
  return false;
}

struct SymbolCase {
  const char* name;
  float x, y;
  std::string text;
  int xScale, yScale;
};

void PrintTo(const SymbolCase& s, std::ostream* os) { *os << s.name; }

class SymbolScale : public ::testing::TestWithParam<SymbolCase> {};

// Found by fuzz_draw and fuzz_text: a scale beyond the plane's size was cut
// to it, so a text starting left of or above the plane showed the wrong
// glyph columns or rows; and a text starting more than 163,840 pixels to the
// left was drawn as if it started there.
TEST_P(SymbolScale, EveryPixelShowsTheGlyphPixelOverIt) {
  const SymbolCase& s = GetParam();
  auto c = std::make_unique<Console>();
  {
    const screen::ActiveConsole active(*c);
    PsSYMBOL40(s.x, s.y, s.text, s.xScale, s.yScale, 15, 0);
  }
  // No world was set: world units are pixels.
  const auto x = static_cast<long long>(std::round(double{s.x}));
  const auto y = static_cast<long long>(std::round(double{s.y}));
  int inked = 0;
  for (int py = 0; py < screen::kHeight; ++py)
    for (int px = 0; px < screen::kWidth; ++px) {
      const bool ink = inkAt(s.text, x, y, s.xScale, s.yScale, px, py);
      inked += ink;
      ASSERT_EQ(c->pixel(px, py), ink ? 15 : 0) << px << "," << py;
    }
  EXPECT_GT(inked, 0) << "the case must show something";
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzed, SymbolScale,
    ::testing::Values(
        // Glyph row 5 of one character covers the whole height of the plane.
        SymbolCase{"TallerThanThePlaneFromAbove", 110, -1.07374182e10f, "Ｑ"_sj, 2, INT_MAX},
        SymbolCase{"JustTallerThanThePlane", 300, -2150, "ＡＢ"_sj, 3, 401},
        // Glyph column 7 of one character covers the whole width.
        SymbolCase{"WiderThanThePlaneFromTheLeft", -3.4336981e9f, 115, "ＡＢ"_sj, 490528300, 8},
        SymbolCase{"JustWiderThanThePlane", -4700, 20, "Ａ"_sj, 641, 1},
        // The twentieth character starts 5,440 pixels left of the plane.
        SymbolCase{"FarLeftWithManyCharacters", -200000, 10, "ＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱＱ"_sj, 640, 1}),
    [](const ::testing::TestParamInfo<SymbolCase>& p) { return std::string(p.param.name); });

}  // namespace
