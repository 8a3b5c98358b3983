// The frame scaled up by a fraction, sharp: each device pixel the average
// of the frame pixels under it, weighted by the area each covers. A device
// pixel wholly inside one frame pixel has its exact colour; one across a
// boundary is a blend of the two (or four) it covers, nothing else; and a
// line one frame pixel wide carries the same ink wherever it stands.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "screen/geometry.h"

namespace platform::window {

class AreaScale {
 public:
  // Into a box of w x h device pixels, each at least the frame's size.
  AreaScale(int w, int h);
  int width() const { return static_cast<int>(columns_.size()); }
  int height() const { return static_cast<int>(rows_.size()); }

  // The box's pixels whose colour comes from any of the frame's `changed`.
  screen::Rect touched(const screen::Rect& changed) const;
  // Of device row `v`, the columns u0 .. u1 - 1 whose colour comes from a
  // changed pixel, where `spans` holds each frame row's changed columns
  // (first, one past the last; none where they meet). {0, 0} for none.
  std::pair<int, int> reached(int v, const std::array<std::pair<int, int>, screen::kHeight>& spans) const;
  // Device row `v`, columns u0 .. u1 - 1, as 0xRRGGBB.
  void row(const screen::Frame& frame, int v, int u0, int u1, std::uint32_t* out) const;

 private:
  // A device pixel along one axis: the first frame pixel it covers and
  // that pixel's share of it, of 256; the rest is the next pixel's.
  struct Tap {
    int at;
    int share;
  };
  static std::vector<Tap> taps(int frame, int device);
  std::vector<Tap> columns_, rows_;
};

}  // namespace platform::window
