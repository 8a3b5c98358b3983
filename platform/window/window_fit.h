// How the frame fits a window, and a new window the screen: the sizes at
// whole-number scales, for the window and for the X helpers alike.
#pragma once

#include "screen/geometry.h"

namespace platform::window {

using screen::Rect;

// What a window manager adds around a window, in pixels on each side.
struct Decorations {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Decorations&) const = default;
};

// Where the frame lies in a window of w x h: at the largest whole scale
// that fits, centred; in a window smaller than the frame, all of it shrunk
// to fit with square pixels (scale 0).
struct FrameFit {
  int scale = 1;
  Rect at;  // in the window's pixels
};
FrameFit fitFrame(int w, int h);

// A new window: the size at the largest whole scale at which the window and
// its decorations fit the usable area (the frame shrunk to fit where even
// 1x does not), and where its decorations' corner goes to centre it there.
Rect firstWindow(const Rect& usable, const Decorations& around);

}  // namespace platform::window
