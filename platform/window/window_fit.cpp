/*
 * Whole-number arithmetic only: firstWindow takes the decorations off the usable area, lets
 * fitFrame size the frame for the room left, then centres frame and decorations together.
 */
#include "platform/window/window_fit.h"

#include <algorithm>

namespace platform::window {

using screen::kHeight;
using screen::kWidth;

FrameFit fitFrame(int w, int h) {
  FrameFit fit;
  // Whole division, the tighter side deciding: a window 3 frames wide but 2.5 high gets 2, and one
  // under a frame either way gets 0.
  fit.scale = std::min(w / kWidth, h / kHeight);
  if (fit.scale >= 1) {
    fit.at.w = kWidth * fit.scale;
    fit.at.h = kHeight * fit.scale;
  } else if (static_cast<long>(w) * kHeight <= static_cast<long>(h) * kWidth) {
    // Narrower than the frame's shape: the full width, rows to match.
    fit.at.w = std::max(1, w);
    // Multiplied first, since w / kWidth alone is 0 here.
    fit.at.h = std::max(1, w * kHeight / kWidth);
  } else {
    fit.at.h = std::max(1, h);
    fit.at.w = std::max(1, h * kWidth / kHeight);
  }
  fit.at.x = (w - fit.at.w) / 2;
  fit.at.y = (h - fit.at.h) / 2;
  return fit;
}

Rect firstWindow(const Rect& usable, const Decorations& around) {
  const int roomW = std::max(1, usable.w - around.left - around.right);
  const int roomH = std::max(1, usable.h - around.top - around.bottom);
  const FrameFit fit = fitFrame(roomW, roomH);
  const int w = fit.at.w, h = fit.at.h;
  // x and y are the decorations' corner, while w and h leave the decorations out.
  return Rect{usable.x + (usable.w - (w + around.left + around.right)) / 2,
             usable.y + (usable.h - (h + around.top + around.bottom)) / 2, w, h};
}

}  // namespace platform::window
