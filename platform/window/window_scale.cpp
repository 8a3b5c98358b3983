/*
 * Resamples the frame into a box at least its size, by tables made once in the constructor. Each
 * axis has one Tap a device pixel, and row() blends frame colours by their shares. touched() and
 * reached() answer the reverse question, which device pixels a change in the frame affects.
 */
#include "platform/window/window_scale.h"

#include <algorithm>

namespace platform::window {

using screen::kHeight;
using screen::kWidth;

namespace {

constexpr int kWhole = 256;

// a's share of 256 and b's the rest, each channel rounded; red and blue
// side by side in one product, green in another.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, int share) {
  if (share == kWhole || a == b) return a;
  const auto s = static_cast<std::uint32_t>(share), t = static_cast<std::uint32_t>(kWhole - share);
  // The weights add up to 256, so blue peaks at 255 * 256 + 128 = 65408, short of red's bit 16,
  // and red's product still fits 32 bits.
  const std::uint32_t rb = ((a & 0xFF00FFu) * s + (b & 0xFF00FFu) * t + 0x800080u) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0xFF00u) * s + (b & 0xFF00u) * t + 0x8000u) >> 8 & 0xFF00u;
  return rb | g;
}

}  // namespace

// Needs device >= frame, which the constructor sees to: a pixel then spans two frame pixels at
// most. With frame 8 and device 10, pixel 1 spans 8 to 16 and the boundary is at 10, so its share
// is (2 * 256 + 4) / 8 = 64, a quarter.
std::vector<AreaScale::Tap> AreaScale::taps(int frame, int device) {
  // Device pixel u spans frame positions [u * frame, (u + 1) * frame) in
  // units of 1 / device of a frame pixel.
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(device, 1)));
  for (int u = 0; u < device; ++u) {
    const long start = static_cast<long>(u) * frame, end = start + frame;
    const int at = static_cast<int>(start / device);
    const long boundary = static_cast<long>(at + 1) * device;
    const int share = end <= boundary ? kWhole
                                      : static_cast<int>(((boundary - start) * kWhole + frame / 2) / frame);
    taps[static_cast<std::size_t>(u)] = Tap{at, std::clamp(share, 1, kWhole)};
  }
  return taps;
}

AreaScale::AreaScale(int w, int h)
    : columns_(taps(kWidth, std::max(w, kWidth))), rows_(taps(kHeight, std::max(h, kHeight))) {}

screen::Rect AreaScale::touched(const screen::Rect& changed) const {
  const screen::Rect c = changed.clipped();
  if (c.empty()) return {};
  const long w = width(), h = height();
  // The first device pixel reaching into the rectangle, and one past the last.
  const int u0 = static_cast<int>(c.x * w / kWidth), v0 = static_cast<int>(c.y * h / kHeight);
  // Rounded up, as the start is rounded down, so that partly covered pixels count: scaled from 8
  // to 10, frame column 1 touches device columns 1 and 2.
  const int u1 = static_cast<int>((c.right() * w + kWidth - 1) / kWidth);
  const int v1 = static_cast<int>((c.bottom() * h + kHeight - 1) / kHeight);
  return screen::Rect{u0, v0, u1 - u0, v1 - v0};
}

std::pair<int, int> AreaScale::reached(int v, const std::array<std::pair<int, int>, kHeight>& spans) const {
  const Tap& r = rows_[static_cast<std::size_t>(v)];
  int x0 = kWidth, x1 = 0;
  for (int y = r.at; y <= std::min(r.share == kWhole ? r.at : r.at + 1, kHeight - 1); ++y) {
    const auto& [a, b] = spans[static_cast<std::size_t>(y)];
    if (a >= b) continue;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
  }
  if (x0 >= x1) return {0, 0};
  // One range spans both rows' changes, with any gap between them; only the box's columns are
  // used.
  const screen::Rect box = touched(screen::Rect{x0, r.at, x1 - x0, 1});
  return {box.x, box.right()};
}

void AreaScale::row(const screen::Frame& frame, int v, int u0, int u1, std::uint32_t* out) const {
  const Tap& r = rows_[static_cast<std::size_t>(v)];
  const std::uint32_t* top = &frame[static_cast<std::size_t>(r.at) * kWidth];
  // The last frame row serves as its own next, which keeps the index inside the frame.
  const std::uint32_t* below = &frame[static_cast<std::size_t>(std::min(r.at + 1, kHeight - 1)) * kWidth];
  if (r.share == kWhole) {
    // A row wholly inside one frame row: across only.
    for (int u = u0; u < u1; ++u, ++out) {
      const Tap& c = columns_[static_cast<std::size_t>(u)];
      *out = mix(top[c.at], top[std::min(c.at + 1, kWidth - 1)], c.share);
    }
    return;
  }
  for (int u = u0; u < u1; ++u, ++out) {
    const Tap& c = columns_[static_cast<std::size_t>(u)];
    if (c.share == kWhole) {
      *out = mix(top[c.at], below[c.at], r.share);
      continue;
    }
    const int next = std::min(c.at + 1, kWidth - 1);
    *out = mix(mix(top[c.at], top[next], c.share), mix(below[c.at], below[next], c.share), r.share);
  }
}

}  // namespace platform::window
