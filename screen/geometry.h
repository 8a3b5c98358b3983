// The size of what the learner sees, its pixels, and rectangles of it.
#pragma once

#include <algorithm>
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

  // The pixels left..right, top..bottom (inclusive, any values) that lie
  // on the frame: the one place a rectangle meets the frame's edges.
  static constexpr Rect spanning(long long left, long long top, long long right, long long bottom) {
    left = std::max(left, 0LL);
    top = std::max(top, 0LL);
    right = std::min(right, kWidth - 1LL);
    bottom = std::min(bottom, kHeight - 1LL);
    if (left > right || top > bottom) return Rect{};
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                static_cast<int>(bottom - top + 1)};
  }

  constexpr bool empty() const { return w <= 0 || h <= 0; }
  constexpr int right() const { return x + w; }   // one past the last column
  constexpr int bottom() const { return y + h; }  // one past the last row
  // Its part on the frame.
  constexpr Rect clipped() const {
    if (empty()) return Rect{};
    return spanning(x, y, static_cast<long long>(x) + w - 1, static_cast<long long>(y) + h - 1);
  }
  // The smallest rectangle holding both.
  constexpr Rect united(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return Rect{x0, y0, std::max(right(), o.right()) - x0, std::max(bottom(), o.bottom()) - y0};
  }
  constexpr bool overlaps(const Rect& o) const {
    return !empty() && !o.empty() && x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  bool operator==(const Rect&) const = default;
};
inline constexpr Rect kWholeFrame{0, 0, kWidth, kHeight};

}  // namespace screen
