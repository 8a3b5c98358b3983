#include "platform/window/window_fit.h"

#include <algorithm>

namespace platform::window {

using screen::kHeight;
using screen::kWidth;
using screen::Rect;

namespace {

// The frame's shape in its smallest whole steps: a box of whole steps has
// the frame's shape exactly, the same scale across as down.
constexpr int kStepW = 8, kStepH = 5;
static_assert(kWidth * kStepH == kHeight * kStepW);

// The largest box of the frame's shape in w x h, to the pixel, at least a
// pixel: where the frame is shrunk, and a new window's size where not
// even 1x fits.
Rect largestBox(int w, int h) {
  Rect box;
  if (static_cast<long>(w) * kHeight <= static_cast<long>(h) * kWidth) {
    // Narrower than the frame's shape: the full width, rows to match.
    box.w = std::max(1, w);
    box.h = std::max(1, static_cast<int>(static_cast<long>(w) * kHeight / kWidth));
  } else {
    box.h = std::max(1, h);
    box.w = std::max(1, static_cast<int>(static_cast<long>(h) * kWidth / kHeight));
  }
  return box;
}

// The largest box of the frame's shape in w x h in whole steps, where the
// frame is sampled by area into it; smaller than the frame, to the pixel.
Rect steppedBox(int w, int h) {
  const long steps = std::min(static_cast<long>(w) / kStepW, static_cast<long>(h) / kStepH);
  if (steps * kStepW < kWidth) return largestBox(w, h);
  return Rect{0, 0, static_cast<int>(steps * kStepW), static_cast<int>(steps * kStepH)};
}

FrameFit centred(FrameFit fit, int w, int h) {
  fit.at.x = (w - fit.at.w) / 2;
  fit.at.y = (h - fit.at.h) / 2;
  return fit;
}

// The largest whole scale that fits; the frame shrunk where none does.
FrameFit wholeFit(int w, int h) {
  FrameFit fit;
  fit.scale = std::max(0, std::min(w / kWidth, h / kHeight));
  fit.at = fit.scale >= 1 ? Rect{0, 0, kWidth * fit.scale, kHeight * fit.scale} : largestBox(w, h);
  return centred(fit, w, h);
}

}  // namespace

FrameFit fitFrame(int w, int h) {
  const FrameFit whole = wholeFit(w, h);
  const Rect box = steppedBox(w, h);
  if (whole.whole() && 10L * whole.at.w >= 9L * box.w) return whole;
  return centred(FrameFit{0, box}, w, h);
}

Rect firstWindow(const Rect& usable, const Decorations& around) {
  const int roomW = std::max(1, usable.w - around.left - around.right);
  const int roomH = std::max(1, usable.h - around.top - around.bottom);
  // The rule of the full screen, in the room the decorations leave.
  const FrameFit fit = fitFrame(roomW, roomH);
  const int w = fit.at.w, h = fit.at.h;
  return Rect{usable.x + (usable.w - (w + around.left + around.right)) / 2,
              usable.y + (usable.h - (h + around.top + around.bottom)) / 2, w, h};
}

}  // namespace platform::window
