#include "platform/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::window::x11 {

using screen::Rect;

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

// The display and X window under an SDL window; false when not on X.
bool xWindowOf(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

// The format SDL gives a window surface of this visual, as SDL reckons it.
Uint32 sdlFormatOf(Display* display, const XVisualInfo& v) {
  if (v.c_class != TrueColor) return SDL_PIXELFORMAT_UNKNOWN;
  int bits = v.depth;
  if (v.depth == 24) {
    // 24 bits are stored in 24 or 32; the server says which.
    int count = 0;
    bits = 32;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
      for (int i = 0; i < count; ++i)
        if (formats[i].depth == 24) bits = formats[i].bits_per_pixel;
      XFree(formats);
    }
  }
  const auto colour = static_cast<Uint32>(v.red_mask | v.green_mask | v.blue_mask);
  return SDL_MasksToPixelFormatEnum(bits, static_cast<Uint32>(v.red_mask), static_cast<Uint32>(v.green_mask),
                                    static_cast<Uint32>(v.blue_mask), v.depth == 32 ? ~colour : 0);
}

const char* className(int c) {
  switch (c) {
    case StaticGray: return "static grey";
    case GrayScale: return "grey scale";
    case StaticColor: return "static colour";
    case PseudoColor: return "colour map";
    case TrueColor: return "true colour";
    case DirectColor: return "direct colour";
    default: return "unknown";
  }
}

// The window the manager framed this one in (its ancestor just below the
// root), or the window itself when it sits on the root.
Window topLevel(Display* display, Window window) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

// A startup notification message: the text in 20-byte pieces sent to the
// root, the first marked as the beginning.
void sendStartupMessage(Display* display, const std::string& text) {
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  // A window of the message's own, never shown, names the sender.
  const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
  const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  const std::string whole = text + '\0';
  for (std::size_t at = 0; at < whole.size(); at += 20) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = sender;
    event.xclient.message_type = at == 0 ? begin : more;
    event.xclient.format = 8;
    std::memcpy(event.xclient.data.b, whole.data() + at, std::min<std::size_t>(20, whole.size() - at));
    XSendEvent(display, root, False, PropertyChangeMask, &event);
  }
  XDestroyWindow(display, sender);
  XFlush(display);
}

}  // namespace

void announceStartup(SDL_Window* window, const std::string& id) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!xWindowOf(window, display, xwindow)) return;
  XChangeProperty(display, xwindow, XInternAtom(display, "_NET_STARTUP_ID", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()));
  XFlush(display);
}

void completeStartup(SDL_Window* window, const std::string& id) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!xWindowOf(window, display, xwindow)) return;
  // The value quoted, its quotes and backslashes escaped.
  std::string quoted = "\"";
  for (char c : id) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  sendStartupMessage(display, "remove: ID=" + quoted);
}

namespace {

Decorations decorationsOn(Display* display) {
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
  return around;
}

void chooseVisual(Display* display, Screen& found) {
  const int screen = DefaultScreen(display);
  XVisualInfo wanted{};
  wanted.screen = screen;
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &count);
  const VisualID own = XVisualIDFromVisual(DefaultVisual(display, screen));
  unsigned long chosen = 0;
  int best = -1;
  bool ownWorks = false;
  for (int i = 0; i < count; ++i) {
    if (sdlFormatOf(display, visuals[i]) == SDL_PIXELFORMAT_UNKNOWN) continue;
    if (visuals[i].visualid == own) ownWorks = true;
    const int rank = visuals[i].depth == 24 ? 100 : visuals[i].depth == 32 ? 99 : visuals[i].depth;
    if (rank > best) {
      best = rank;
      chosen = visuals[i].visualid;
    }
  }
  if (visuals) XFree(visuals);
  const int depth = DefaultDepth(display, screen);
  const std::string kind = className(DefaultVisual(display, screen)->c_class);
  found.visual = ownWorks ? own : chosen;
  if (found.visual != 0) return;
  const int ownClass = DefaultVisual(display, screen)->c_class;
  int stored = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth) stored = formats[i].bits_per_pixel;
    XFree(formats);
  }
  // Whole bytes of pixel, so that the program's buffer can hold them.
  if ((ownClass == PseudoColor || ownClass == StaticColor || ownClass == GrayScale || ownClass == StaticGray) &&
      (stored == 8 || stored == 16 || stored == 32)) {
    // The screen's own, not the direct-colour visual SDL would take.
    found.visual = own;
    found.colourMapped = true;
    return;
  }
  throw std::runtime_error("the screen's pixels (" + std::to_string(depth) + "-bit " + kind +
                           ") are none that can be drawn in, and the screen offers no others");
}

}  // namespace

Screen inspect() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};  // the window will not open either, and SDL says why
  Screen found;
  try {
    chooseVisual(display, found);
  } catch (...) {
    XCloseDisplay(display);
    throw;
  }
  found.around = decorationsOn(display);
  XCloseDisplay(display);
  return found;
}

namespace {

struct Framed {
  Rect outside;  // the frame, its borders and all, on the root
  Decorations around;
};

// The frame the manager put the window in, from the window tree.
std::optional<Framed> measureFrame(Display* display, Window xwindow) {
  const Window frame = topLevel(display, xwindow);
  if (frame == xwindow) return std::nullopt;
  Window root = 0, child = 0;
  int x = 0, y = 0, insideX = 0, insideY = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XWindowAttributes inside;
  if (!XGetGeometry(display, frame, &root, &x, &y, &w, &h, &border, &depth) ||
      !XGetWindowAttributes(display, xwindow, &inside) ||
      !XTranslateCoordinates(display, xwindow, root, 0, 0, &insideX, &insideY, &child))
    return std::nullopt;
  // The frame's position is its border's corner; its size leaves the border out.
  const Rect outside{x, y, static_cast<int>(w + 2 * border), static_cast<int>(h + 2 * border)};
  return Framed{outside, Decorations{insideX - x, outside.x + outside.w - (insideX + inside.width), insideY - y,
                                     outside.y + outside.h - (insideY + inside.height)}};
}

bool within(const Rect& r, const Rect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h;
}

}  // namespace

void keepFrameOnScreen(SDL_Window* window, const Rect& usable) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!xWindowOf(window, display, xwindow)) return;
  XSync(display, False);
  std::optional<Framed> now = measureFrame(display, xwindow);
  if (!now || within(now->outside, usable)) return;
  const Rect want = firstWindow(usable, now->around);  // its corner: the frame's
  // The size the window opened at is no longer its least.
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, xwindow, &hints, &supplied);
  if (hints.flags & PMinSize) {
    hints.min_width = std::min(hints.min_width, want.w);
    hints.min_height = std::min(hints.min_height, want.h);
    XSetWMNormalHints(display, xwindow, &hints);
  }
  // A position asks for the frame's corner, which each manager reads its
  // own way (twm leaves its border out): asked again, less what the last
  // answer was off by.
  int askX = want.x, askY = want.y;
  const auto deadline = std::chrono::steady_clock::now() + 2 * kAnswerTime;
  for (int attempt = 0; attempt < 3; ++attempt) {
    XMoveResizeWindow(display, xwindow, askX, askY, static_cast<unsigned>(want.w), static_cast<unsigned>(want.h));
    XSync(display, False);
    std::optional<Framed> then = measureFrame(display, xwindow);
    while (then && then->outside == now->outside && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      XSync(display, False);
      then = measureFrame(display, xwindow);
    }
    if (!then || then->outside == now->outside) return;  // no answer: as it is
    now = then;
    if (now->outside.x == want.x && now->outside.y == want.y) return;
    askX += want.x - now->outside.x;
    askY += want.y - now->outside.y;
  }
}

void tolerateErrors() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

std::unique_ptr<ColourMapped> ColourMapped::of(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!xWindowOf(window, display, xwindow)) return nullptr;
  return std::unique_ptr<ColourMapped>(new ColourMapped(display, xwindow));
}

ColourMapped::ColourMapped(_XDisplay* display, unsigned long xwindow) : display_(display), xwindow_(xwindow) {
  XWindowAttributes a;
  XGetWindowAttributes(display_, xwindow_, &a);
  visual_ = a.visual;
  depth_ = a.depth;
  colourmap_ = a.colormap;
  int count = 0;
  bitsPerPixel_ = depth_ <= 8 ? 8 : depth_ <= 16 ? 16 : 32;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display_, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth_) bitsPerPixel_ = formats[i].bits_per_pixel;
    XFree(formats);
  }
  gc_ = XCreateGC(display_, xwindow_, 0, nullptr);
}

ColourMapped::~ColourMapped() {
  if (gc_) XFreeGC(display_, static_cast<GC>(gc_));
  // The colours go back to the map when the connection closes.
}

SDL_Surface* ColourMapped::makeBuffer() {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, xwindow_, &a)) return nullptr;
  const Uint32 format = bitsPerPixel_ == 8    ? SDL_PIXELFORMAT_INDEX8
                        : bitsPerPixel_ == 16 ? SDL_PIXELFORMAT_RGB565
                        : bitsPerPixel_ == 24 ? SDL_PIXELFORMAT_RGB24
                                              : SDL_PIXELFORMAT_RGB888;
  return SDL_CreateRGBSurfaceWithFormat(0, std::max(1, a.width), std::max(1, a.height), bitsPerPixel_, format);
}

std::uint32_t ColourMapped::pixel(std::uint32_t rgb) {
  for (const auto& [known, pixel] : allocated_)
    if (known == rgb) return static_cast<std::uint32_t>(pixel);
  XColor colour{};
  colour.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 257);
  colour.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 257);
  colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  unsigned long pixel = 0;
  if (XAllocColor(display_, colourmap_, &colour)) {
    pixel = colour.pixel;
  } else {
    // A full colour map: the nearer of black and white.
    const int screen = DefaultScreen(display_);
    const unsigned sum = (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF);
    pixel = sum >= 3 * 128 ? WhitePixel(display_, screen) : BlackPixel(display_, screen);
  }
  allocated_.emplace_back(rgb, pixel);
  return static_cast<std::uint32_t>(pixel);
}

void ColourMapped::show(SDL_Surface* buffer, const SDL_Rect& area) {
  if (!buffer || area.w <= 0 || area.h <= 0) return;
  XImage* image = XCreateImage(display_, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                               static_cast<char*>(buffer->pixels), static_cast<unsigned>(buffer->w),
                               static_cast<unsigned>(buffer->h), 8, buffer->pitch);
  if (!image) return;
  // The buffer's bytes in this machine's order.
  image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
  XPutImage(display_, xwindow_, static_cast<GC>(gc_), image, area.x, area.y, area.x, area.y,
            static_cast<unsigned>(area.w), static_cast<unsigned>(area.h));
  image->data = nullptr;  // the buffer stays the program's
  XDestroyImage(image);
  XFlush(display_);
}

std::unique_ptr<Fullscreen> Fullscreen::of(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!xWindowOf(window, display, xwindow)) return nullptr;
  return std::unique_ptr<Fullscreen>(new Fullscreen(window, display, xwindow));
}

Fullscreen::Fullscreen(SDL_Window* window, _XDisplay* display, unsigned long xwindow)
    : window_(window), display_(display), xwindow_(xwindow) {}

void Fullscreen::toggle() {
  if (frame_) {
    returnToManager();
  } else if (saved_) {
    leaveByHand();
  } else if (managerOffersFullscreen(display_)) {
    // The manager keeps the window's place for its return. Toggling, not
    // setting, keeps quick presses in step with what the manager has done.
    constexpr long kToggle = 2, kFromApplication = 1;
    tellManager(display_, xwindow_, XInternAtom(display_, "_NET_WM_STATE", False), kToggle,
                static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False)), 0,
                kFromApplication);
  } else if (topLevel(display_, xwindow_) != xwindow_) {
    // Framed by a manager that knows no fullscreen: moving the window
    // inside its frame would keep the title bar on the screen.
    leaveManager();
  } else {
    enterByHand();
  }
}

Rect Fullscreen::wholeScreen() const {
  SDL_Rect screen{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                  DisplayHeight(display_, DefaultScreen(display_))};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index >= 0) SDL_GetDisplayBounds(index, &screen);
  return Rect{screen.x, screen.y, screen.w, screen.h};
}

void Fullscreen::enterByHand() {
  XWindowAttributes now;
  if (!XGetWindowAttributes(display_, xwindow_, &now)) return;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, xwindow_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  saved_ = Rect{x, y, now.width, now.height};
  const Rect screen = wholeScreen();
  XMoveResizeWindow(display_, xwindow_, screen.x, screen.y, static_cast<unsigned>(screen.w),
                    static_cast<unsigned>(screen.h));
  XRaiseWindow(display_, xwindow_);
  XFlush(display_);
}

void Fullscreen::leaveByHand() {
  XMoveResizeWindow(display_, xwindow_, saved_->x, saved_->y, static_cast<unsigned>(saved_->w),
                    static_cast<unsigned>(saved_->h));
  XFlush(display_);
  saved_.reset();
}

void Fullscreen::leaveManager() {
  XWindowAttributes inside, outside;
  const Window frame = topLevel(display_, xwindow_);
  if (!XGetWindowAttributes(display_, xwindow_, &inside) || !XGetWindowAttributes(display_, frame, &outside))
    return;
  frame_ = Rect{outside.x, outside.y, inside.width, inside.height};
  // Withdrawn, the window goes back to the root; the manager lets go of it
  // there, which takes it a moment.
  const Window root = DefaultRootWindow(display_);
  XUnmapWindow(display_, xwindow_);
  XEvent unmap{};
  unmap.xunmap.type = UnmapNotify;
  unmap.xunmap.event = root;
  unmap.xunmap.window = xwindow_;
  XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &unmap);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (topLevel(display_, xwindow_) != xwindow_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Above everything and out of the manager's hands, over the whole screen.
  XSetWindowAttributes unmanaged{};
  unmanaged.override_redirect = True;
  XChangeWindowAttributes(display_, xwindow_, CWOverrideRedirect, &unmanaged);
  const Rect screen = wholeScreen();
  XMoveResizeWindow(display_, xwindow_, screen.x, screen.y, static_cast<unsigned>(screen.w),
                    static_cast<unsigned>(screen.h));
  XMapRaised(display_, xwindow_);
  // No manager gives it the keyboard now.
  XSetInputFocus(display_, xwindow_, RevertToParent, CurrentTime);
  XFlush(display_);
}

void Fullscreen::returnToManager() {
  XUnmapWindow(display_, xwindow_);
  XSetWindowAttributes managed{};
  managed.override_redirect = False;
  XChangeWindowAttributes(display_, xwindow_, CWOverrideRedirect, &managed);
  // The manager puts its frame's corner where the window asks to be.
  XMoveResizeWindow(display_, xwindow_, frame_->x, frame_->y, static_cast<unsigned>(frame_->w),
                    static_cast<unsigned>(frame_->h));
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display_, xwindow_, &hints, &supplied);
  hints.flags |= USPosition;
  hints.x = frame_->x;
  hints.y = frame_->y;
  XSetWMNormalHints(display_, xwindow_, &hints);
  XMapWindow(display_, xwindow_);
  XFlush(display_);
  frame_.reset();
}

}  // namespace platform::window::x11
