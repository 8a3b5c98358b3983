// What the window needs from X that SDL either does not offer or offers
// only with waits: whether a window manager runs, the decorations it puts
// around a window, and fullscreen that never waits for anyone. Xlib stays
// out of this header (its macros clash with ordinary names).
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>

#include "platform/window/window.h"

struct _XDisplay;

namespace screen::x11 {

// What a window manager on the display named by DISPLAY puts around a new
// window: nothing without a manager; what the manager says when asked, else
// a generous guess. Asked before the window exists, so that the window
// opens at the size it keeps.
Decorations decorations();

// An X protocol error no longer ends the process: a request about a window
// that is already gone (SDL's own connections send such requests as the
// window closes) is no reason to end a lesson with a failure. A lost
// display still ends the process, with its message.
void tolerateErrors();

// Fullscreen on X: a manager that offers it is asked by a message, without
// waiting for its answer; without one the window is moved over the whole
// screen and put back by hand. Either way the new size arrives later as the
// window's size-change event.
class Fullscreen {
 public:
  // Nullptr when the window is not on X.
  static std::unique_ptr<Fullscreen> of(SDL_Window* window);
  void toggle();

 private:
  struct Place {
    int x, y, width, height;
  };
  Fullscreen(SDL_Window* window, _XDisplay* display, unsigned long xwindow);
  void enterByHand();
  void leaveByHand();

  SDL_Window* window_;
  _XDisplay* display_;
  unsigned long xwindow_;
  std::optional<Place> saved_;  // where the window was before it covered the screen
};

}  // namespace screen::x11
