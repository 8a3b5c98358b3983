// How the frame fits a window, and a new window the screen: the picture's
// box at any size, and a new window's size at a whole-number scale, for the
// window and for the X helpers alike.
#pragma once

#include "screen/geometry.h"

namespace platform::window {

// What a window manager adds around a window, in pixels on each side.
struct Decorations {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Decorations&) const = default;
};

// Where the frame lies in a window of w x h, centred between black bars.
// The largest box of the frame's shape that fits (at least the frame's
// size: in steps of 8 x 5 pixels, so that the shape is exact; smaller: to
// the pixel); where the largest whole scale that fits
// gives at least 90 % of that box's width, that scale instead (each frame
// pixel a square block); else the box, the frame scaled into it by a
// fraction (scale 0): sampled by area where the box is larger than the
// frame, shrunk where it is smaller.
struct FrameFit {
  int scale = 1;
  screen::Rect at;  // in the window's pixels
  bool whole() const { return scale >= 1; }
  bool shrunk() const { return scale < 1 && at.w < screen::kWidth; }
};
FrameFit fitFrame(int w, int h);

// A new window: the size at the largest whole scale at which the window and
// its decorations fit the usable area (the frame shrunk to fit where even
// 1x does not), and where its decorations' corner goes to centre it there.
screen::Rect firstWindow(const screen::Rect& usable, const Decorations& around);

}  // namespace platform::window
