// What the window needs from X that SDL either does not offer or offers
// only with waits: whether a window manager runs, the decorations it puts
// around a window, pixels SDL can draw in, the launcher's startup
// notification, and fullscreen that never waits for anyone. Xlib stays
// out of this header (its macros clash with ordinary names).
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <cstdint>

#include "platform/window/window_fit.h"
#include "screen/geometry.h"

struct _XDisplay;

namespace platform::window::x11 {

// What the window needs to know of the screen before it exists, so that
// it opens at the size it keeps, in pixels SDL can draw in.
struct Screen {
  // What a window manager puts around a new window: nothing without a
  // manager; what the manager says when asked, else a generous guess.
  Decorations around;
  // The visual to draw the window's surface in: the screen's own when SDL
  // draws in its pixels (true colour of 15, 16 or 24 bits); else another
  // the screen offers that SDL draws in (24 or 32 bits first, then the
  // deepest). Always true colour: left to itself, SDL takes a direct-colour
  // visual where there is one, whose colour map shifts the colours of 15-
  // and 16-bit screens. 0 when the display cannot be reached.
  unsigned long visual = 0;
  // A screen of colour maps (8 bits, say) and nothing SDL draws in: the
  // window has the screen's own visual and shows its pixels through a
  // ColourMapped.
  bool colourMapped = false;
};
// The screen named by DISPLAY; std::runtime_error, saying why, when it
// offers no pixels anyone here can draw in.
Screen inspect();

// A window on a screen of colour maps: the palette's colours taken from
// the window's colour map once, and the pixels sent from the program's own
// buffer, which holds the screen's pixel values.
class ColourMapped {
 public:
  // Nullptr when the window is not on X.
  static std::unique_ptr<ColourMapped> of(SDL_Window* window);
  ~ColourMapped();
  ColourMapped(const ColourMapped&) = delete;
  ColourMapped& operator=(const ColourMapped&) = delete;

  // A buffer for the window's pixels at its present size; SDL's surface
  // format only gives it the right pixel size, the values are the screen's.
  SDL_Surface* makeBuffer();
  // The screen's pixel for 0xRRGGBB.
  std::uint32_t pixel(std::uint32_t rgb);
  // Sends the buffer's `area` to the window.
  void show(SDL_Surface* buffer, const SDL_Rect& area);

 private:
  ColourMapped(_XDisplay* display, unsigned long xwindow);
  _XDisplay* display_;
  unsigned long xwindow_;
  void* gc_ = nullptr;
  void* visual_ = nullptr;
  unsigned long colourmap_ = 0;
  int depth_ = 8, bitsPerPixel_ = 8;
  std::vector<std::pair<std::uint32_t, unsigned long>> allocated_;  // 0xRRGGBB, pixel
};

// The launcher's startup notification: `id` (its DESKTOP_STARTUP_ID) on
// the window before it is shown, and the end of the launch once the window
// shows its first frame. Nothing for a window not on X.
void announceStartup(SDL_Window* window, const std::string& id);
void completeStartup(SDL_Window* window, const std::string& id);

// A manager that tells nothing of its frame (twm) has the window placed as
// if it had none: the frame, measured once it is there, and the window
// made smaller and moved where need be, so that all of the frame is on the
// usable area, at the largest whole scale that fits. Nothing when the
// frame fits already, or there is none.
void keepFrameOnScreen(SDL_Window* window, const screen::Rect& usable);

// An X protocol error no longer ends the process: a request about a window
// that is already gone (SDL's own connections send such requests as the
// window closes) is no reason to end a lesson with a failure. A lost
// display still ends the process, with its message.
void tolerateErrors();

// Fullscreen on X: a manager that offers it is asked by a message, without
// waiting for its answer. A manager that does not is left for a while: the
// window leaves its frame for the whole screen, above everything, and comes
// back to the manager where its frame was. Without a manager the window is
// moved over the whole screen and put back by hand. Either way the new size
// arrives later as the window's size-change event.
class Fullscreen {
 public:
  // Nullptr when the window is not on X.
  static std::unique_ptr<Fullscreen> of(SDL_Window* window);
  void toggle();

 private:
  Fullscreen(SDL_Window* window, _XDisplay* display, unsigned long xwindow);
  screen::Rect wholeScreen() const;
  void enterByHand();
  void leaveByHand();
  void leaveManager();
  void returnToManager();

  SDL_Window* window_;
  _XDisplay* display_;
  unsigned long xwindow_;
  std::optional<screen::Rect> saved_;  // where the window was before it covered the screen
  // Where the manager's frame was, when the window left it for the screen.
  std::optional<screen::Rect> frame_;
};

}  // namespace platform::window::x11
