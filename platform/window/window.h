// The real window, on SDL2 (kept out of this header): the frame as large as
// the window allows (window_fit.h), the keyboard as the program's keys, and
// Ctrl+C copying the table on the screen. Presents through the window's own
// surface, in whatever pixel format the screen has, scaling and sending only
// the rectangle that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "screen/backend.h"
#include "platform/window/window_fit.h"
#include "screen/geometry.h"

namespace platform::window {

class WindowBackend : public screen::Backend {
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
  bool takeEvents(screen::KeyBuffer& keys) override;
  bool waitEvents(screen::KeyBuffer& keys, double seconds) override;
  void present(const screen::Frame& frame, const screen::Rect& changed) override;
  // Kept for Ctrl+C: the table as the screen shows it.
  void presentText(const screen::ScreenSays& says) override;

  struct Impl;

 private:
  WindowBackend();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::window
