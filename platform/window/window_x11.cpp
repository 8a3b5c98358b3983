#include "platform/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <vector>

namespace screen::x11 {

namespace {

// Any X error between construction and destruction is noted, not fatal:
// the windows asked about may be gone (a manager that died leaves its
// check window's id behind).
class Tolerate {
 public:
  explicit Tolerate(Display* display) : display_(display) {
    XSync(display_, False);
    failed_ = false;
    old_ = XSetErrorHandler(&Tolerate::note);
  }
  ~Tolerate() {
    XSync(display_, False);
    XSetErrorHandler(old_);
  }
  Tolerate(const Tolerate&) = delete;
  Tolerate& operator=(const Tolerate&) = delete;
  bool failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int note(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* display_;
  XErrorHandler old_;
};

// A property of 32-bit items (windows, atoms, cardinals); empty when unset.
std::vector<unsigned long> property(Display* display, Window window, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) != Success)
    return items;
  // Xlib hands 32-bit items over as longs.
  if (data && actual == type && format == 32) {
    const auto* p = reinterpret_cast<const unsigned long*>(data);
    items.assign(p, p + count);
  }
  if (data) XFree(data);
  return items;
}

// Whether a window manager runs: it names a window of its own on the root,
// and that window names itself.
bool managerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const std::vector<unsigned long> named = property(display, DefaultRootWindow(display), check, XA_WINDOW);
  if (named.empty() || named[0] == 0) return false;
  Tolerate tolerate(display);
  const std::vector<unsigned long> self = property(display, named[0], check, XA_WINDOW);
  return !tolerate.failed() && !self.empty() && self[0] == named[0];
}

// Whether a running manager makes windows fullscreen when asked.
bool managerOffersFullscreen(Display* display) {
  if (!managerRuns(display)) return false;
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  for (unsigned long atom : property(display, DefaultRootWindow(display),
                                     XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM))
    if (atom == fullscreen) return true;
  return false;
}

// A message to the manager about `window`, as the manager's protocol sends them.
void tellManager(Display* display, Window window, Atom what, long a, long b, long c, long d) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = what;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(display);
}

// A manager that does not answer in time still draws something: a title
// bar and thin borders are the usual.
constexpr Decorations kGuess{8, 8, 40, 8};
constexpr auto kAnswerTime = std::chrono::milliseconds(300);

}  // namespace

Decorations decorations() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};  // the window will not open either, and SDL says why
  Decorations around{};
  if (managerRuns(display)) {
    around = kGuess;
    const Window root = DefaultRootWindow(display);
    // A stand-in for the window, never shown: the manager tells what it
    // would put around it.
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 640, 400, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    tellManager(display, probe, XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False), 0, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
      const std::vector<unsigned long> sides = property(display, probe, extents, XA_CARDINAL);
      if (sides.size() >= 4) {
        around = Decorations{static_cast<int>(sides[0]), static_cast<int>(sides[1]),
                             static_cast<int>(sides[2]), static_cast<int>(sides[3])};
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // Wait for the property to change, or for the time to run out.
      XEvent event;
      while (XPending(display)) XNextEvent(display, &event);
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
    XDestroyWindow(display, probe);
  }
  XCloseDisplay(display);
  return around;
}

void tolerateErrors() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

std::unique_ptr<Fullscreen> Fullscreen::of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return std::unique_ptr<Fullscreen>(new Fullscreen(window, info.info.x11.display, info.info.x11.window));
}

Fullscreen::Fullscreen(SDL_Window* window, _XDisplay* display, unsigned long xwindow)
    : window_(window), display_(display), xwindow_(xwindow) {}

void Fullscreen::toggle() {
  if (saved_) {
    leaveByHand();
  } else if (managerOffersFullscreen(display_)) {
    // The manager keeps the window's place for its return. Toggling, not
    // setting, keeps quick presses in step with what the manager has done.
    constexpr long kToggle = 2, kFromApplication = 1;
    tellManager(display_, xwindow_, XInternAtom(display_, "_NET_WM_STATE", False), kToggle,
                static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False)), 0,
                kFromApplication);
  } else {
    enterByHand();
  }
}

void Fullscreen::enterByHand() {
  XWindowAttributes now;
  if (!XGetWindowAttributes(display_, xwindow_, &now)) return;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, xwindow_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  saved_ = Place{x, y, now.width, now.height};
  SDL_Rect screen{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                  DisplayHeight(display_, DefaultScreen(display_))};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index >= 0) SDL_GetDisplayBounds(index, &screen);
  XMoveResizeWindow(display_, xwindow_, screen.x, screen.y, static_cast<unsigned>(screen.w),
                    static_cast<unsigned>(screen.h));
  XRaiseWindow(display_, xwindow_);
  XFlush(display_);
}

void Fullscreen::leaveByHand() {
  XMoveResizeWindow(display_, xwindow_, saved_->x, saved_->y, static_cast<unsigned>(saved_->width),
                    static_cast<unsigned>(saved_->height));
  XFlush(display_);
  saved_.reset();
}

}  // namespace screen::x11
