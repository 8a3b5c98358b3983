// The real window, on SDL2 (kept out of this header): the frame at the
// largest whole-number scale that fits, the keyboard as the program's keys.
// Presents through the window's own surface, in whatever pixel format the
// screen has, sending only the rectangle that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "screen/backend.h"
#include "screen/geometry.h"

namespace platform::window {

using screen::Backend;
using screen::Frame;
using screen::KeyBuffer;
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

class WindowBackend : public Backend {
 public:
  // Opens the window; std::runtime_error with the reason when it cannot.
  // `appId` is the class the desktop ties the window to its menu entry by.
  // A display that goes away later ends the process from inside Xlib, with
  // one line on stderr and status 1: nothing waits on a dead connection.
  static std::unique_ptr<WindowBackend> open(const char* title, const char* appId);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  // The window's icon: size x size pixels of 0xAARRGGBB.
  void setIcon(const std::vector<std::uint32_t>& argb, int size);

  double now() override;
  void sleepUntil(double when) override;
  bool takeEvents(KeyBuffer& keys) override;
  bool waitEvents(KeyBuffer& keys, double seconds) override;
  void present(const Frame& frame, const Rect& changed) override;

  struct Impl;

 private:
  WindowBackend();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::window
