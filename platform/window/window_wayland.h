// What the window needs from Wayland that SDL does too early: the
// launcher's activation token. SDL hands it over as the window is put
// together, before it has a frame, and some compositors drop an activation
// of a surface that shows nothing yet; the launch feedback then goes on to
// its timeout. Here it goes once the first frame is on the surface.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

struct wl_display;
struct wl_event_queue;
struct wl_proxy;
struct wl_surface;

namespace platform::window::wayland {

class Activation {
 public:
  // Nullptr when the window is not on Wayland, or the compositor offers no
  // activation. Asks the compositor once, as the window opens.
  static std::unique_ptr<Activation> of(SDL_Window* window, std::string token);
  ~Activation();
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;

  // The token, for the window's surface; once its first frame is shown.
  void send();

 private:
  Activation(wl_display* display, wl_surface* surface, wl_event_queue* queue, wl_proxy* manager,
             std::string token);
  wl_display* display_;
  wl_surface* surface_;
  wl_event_queue* queue_;  // the program's own: SDL's events stay SDL's
  wl_proxy* manager_;
  std::string token_;
};

}  // namespace platform::window::wayland
