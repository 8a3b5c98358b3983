// What the fuzz targets share: inputs that reach the edges (huge, infinite,
// NaN, zero, negative) more often than plain random bytes would, and the
// check of a symbol drawn on the plane, worked out pixel by pixel.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"
#include "screen/font.h"

namespace fuzz {

// Reports a broken rule and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "broken rule: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}
#define FUZZ_CHECK(cond, ...) \
  do {                        \
    if (!(cond)) ::fuzz::fail(#cond __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

inline float anyFloat(FuzzedDataProvider& in) {
  constexpr float kEdges[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, 639.0f, 399.0f, 640.0f, 400.0f,
                              1e9f, -1e9f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return static_cast<float>(in.ConsumeIntegralInRange(-3000, 3000));
    case 1: return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
    case 2: return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    default: return static_cast<float>(in.ConsumeIntegralInRange(-700, 700)) / 4.0f;
  }
}

// Mostly near the grid and the plane, sometimes anything at all.
inline int anyInt(FuzzedDataProvider& in, int lo, int hi) {
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange(lo, hi);
  constexpr int kEdges[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX};
  if (in.ConsumeBool()) return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
  return in.ConsumeIntegral<int>();
}

inline std::string anyText(FuzzedDataProvider& in, std::size_t max) {
  return in.ConsumeRandomLengthString(max);
}

// Shift-JIS byte classes, written out here rather than taken from the font.
inline bool leadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool trailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// A text drawn with its top-left corner at pixel (ox, oy) covers, for each
// character, a box of width * xScale by 16 * yScale pixels; each glyph pixel
// is an xScale by yScale block. Checks every pixel of `after` against that:
// covered by a set glyph pixel means the draw colour, otherwise as `before`.
inline void checkSymbol(const screen::Console::Plane& before, const screen::Console& after,
                        double ox, double oy, std::string_view text, int xScale, int yScale,
                        int colour, int drawMode) {
  using screen::kHeight;
  using screen::kWidth;
  std::vector<std::uint8_t> expected(before.begin(), before.end());
  // Far beyond the plane no character of a short text can reach it.
  const double far = 1e15;
  const bool drawn = xScale >= 1 && yScale >= 1 && std::isfinite(ox) && std::isfinite(oy) &&
                     std::fabs(ox) < far && std::fabs(oy) < far;
  if (drawn) {
    const auto ink = static_cast<std::uint8_t>(drawMode == 1 ? screen::kBackground : colour & 0x0F);
    const long long xs = xScale, ys = yScale, top = static_cast<long long>(oy);
    long long left = static_cast<long long>(ox);
    for (std::size_t i = 0; i < text.size() && left < kWidth;) {
      const screen::font::Decoded d = screen::font::decode(text, i);
      i += static_cast<std::size_t>(d.bytes);
      const long long right = left + d.glyph.width * xs;
      for (long long py = std::max(top, 0LL); py < std::min(top + 16 * ys, (long long)kHeight); ++py) {
        const std::uint16_t bits = d.glyph.rows[(py - top) / ys];
        for (long long px = std::max(left, 0LL); px < std::min(right, (long long)kWidth); ++px)
          if (bits & (0x8000u >> ((px - left) / xs))) expected[py * kWidth + px] = ink;
      }
      left = right;
    }
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (after.pixel(x, y) != expected[y * kWidth + x]) {
        std::fprintf(stderr, "symbol at %g,%g scale %d,%d: pixel %d,%d is %d, not %d\n", ox, oy,
                     xScale, yScale, x, y, after.pixel(x, y), expected[y * kWidth + x]);
        fail("symbol pixels", x, y);
      }
}

}  // namespace fuzz
