// How the frame fits a window, and a new window the screen: the picture's
// box at any size, and a new window's size by the same rule, for the window
// and for the X helpers alike.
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

// A new window: the picture's box by fitFrame's rule in the room that the
// usable area leaves once the decorations are round it (a whole scale near
// the largest box, else the box itself, shrunk where even 1x does not fit),
// and where its decorations' corner goes to centre it there.
screen::Rect firstWindow(const screen::Rect& usable, const Decorations& around);

}  // namespace platform::window
