// The size of what the learner sees, its pixels, and rectangles of it.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 400;

// 0xRRGGBB pixels of what the learner sees.
using Frame = std::array<std::uint32_t, kWidth * kHeight>;

// A rectangle of the plane, in pixels; empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};
inline constexpr Rect kWholeFrame{0, 0, kWidth, kHeight};

}  // namespace screen
