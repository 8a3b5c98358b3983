#include "platform/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/window/window_format.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_scale.h"
#include "platform/window/window_wayland.h"
#include "platform/window/window_x11.h"

namespace platform::window {

using screen::kHeight;
using screen::kWidth;
using screen::Frame;
using screen::KeyBuffer;
using screen::Rect;

namespace {

// Left to itself, SDL falls back on drivers that show nothing (offscreen)
// and on the way prints the probes' complaints. Unless the user names a
// driver, ask only for the desktops the environment points at.
void chooseVideoDriver() {
  const char* named = std::getenv("SDL_VIDEODRIVER");
  if (named && *named) return;
  std::string drivers;
  if (const char* d = std::getenv("DISPLAY"); d && *d) drivers = "x11";
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
    drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty()) throw std::runtime_error("no display (DISPLAY is not set)");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// SDL's own words for a desktop it cannot reach name no display.
std::string whyNoVideo() {
  std::string why = SDL_GetError();
  const char* display = std::getenv("DISPLAY");
  if (why.find("x11") != std::string::npos && display && *display)
    return "cannot open display \"" + std::string(display) + "\" (" + why + ")";
  return why;
}

// SDL hands the title to X in the encoding of the C library's locale; the
// title is UTF-8, so the window is made under a UTF-8 character type.
class Utf8Ctype {
 public:
  Utf8Ctype() {
    if (const char* old = std::setlocale(LC_CTYPE, nullptr)) old_ = old;
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~Utf8Ctype() { std::setlocale(LC_CTYPE, old_.c_str()); }
  Utf8Ctype(const Utf8Ctype&) = delete;
  Utf8Ctype& operator=(const Utf8Ctype&) = delete;

 private:
  std::string old_ = "C";
};

}  // namespace

// --- the window

namespace {

// A panel of up to 48 pixels above or below, a title bar of up to 40 and
// thin borders.
constexpr Decorations kUnknownDesktop{8, 8, 48 + 40, 8};

// SDL's reason for what failed, never a blank.
std::string reason(const char* what) {
  const char* why = SDL_GetError();
  return std::string(what) + ": " + (why && *why ? why : "SDL gives no reason");
}

}  // namespace

// The launcher's busy feedback, X's or Wayland's: it ends when the first
// frame shows.
struct LaunchFeedback {
  std::string startupId;  // X's launcher's
  std::unique_ptr<wayland::Activation> activation;  // Wayland's
  void firstFrameShown(SDL_Window* window) {
    if (!startupId.empty()) x11::completeStartup(window, startupId);
    startupId.clear();
    if (activation) activation->send();
    activation.reset();
  }
};

struct WindowBackend::Impl {
  using Clock = std::chrono::steady_clock;

  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's own; SDL frees it
  std::unique_ptr<x11::Fullscreen> x11Fullscreen;  // on X: fullscreen without waits
  // On a screen of colour maps: the window's pixels in a buffer of the
  // program's own (`surface` then), sent by the program.
  std::unique_ptr<x11::ColourMapped> colourMapped;
  SDL_Surface* own = nullptr;
  LaunchFeedback launch;
  bool sdlStarted = false;
  bool closed = false;
  bool painted = false;  // the whole window, bars and all, at least once
  bool justPumped = false;  // a sleep just took the events in and found none
  KeyReader reader;
  Frame last{};  // the frame shown, for repainting
  std::string table;  // the table of readouts of the frame shown, for copying
  Clock::time_point epoch = Clock::now();
  // Where the frame lies in the window: whole-number scale, a fraction, or
  // shrunk.
  FrameFit fit;
  std::unique_ptr<AreaScale> sampler;  // at a fraction larger than the frame
  // At a fraction, each frame row's pixels that changed: only the window
  // pixels they reach are sampled anew (a growing figure changes a sliver
  // of its rectangle).
  std::array<std::pair<int, int>, kHeight> spans{};
  PixelWriter writer;  // into the surface, in its format

  ~Impl() {
    if (own) SDL_FreeSurface(own);
    colourMapped.reset();
    if (window) SDL_DestroyWindow(window);
    if (sdlStarted) SDL_Quit();
  }

  // Follows the window's real size: the surface SDL makes for it.
  void layout() {
    if (colourMapped) {
      if (own) SDL_FreeSurface(own);
      own = colourMapped->makeBuffer();
      surface = own;
    } else {
      surface = SDL_GetWindowSurface(window);
    }
    if (!surface) return;
    const FrameFit now = fitFrame(surface->w, surface->h);
    // The box changes only with the room.
    const bool sampled = !now.whole() && !now.shrunk();
    if (!sampled) sampler.reset();
    else if (!sampler || now.at != fit.at) sampler = std::make_unique<AreaScale>(now.at.w, now.at.h);
    fit = now;
    if (colourMapped)
      writer.use(surface->format, [map = colourMapped.get()](std::uint32_t rgb) { return map->pixel(rgb); });
    else
      writer.use(surface->format);
  }

  // The surface's memory at window pixel (x, y).
  std::uint8_t* at(int x, int y) const {
    return static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch +
           static_cast<std::ptrdiff_t>(x) * writer.bytes();
  }

  // At a fraction: the window pixels the changed spans of frame rows y0 ..
  // y1 - 1 reach, into the surface; returns where they lie in the window.
  SDL_Rect blitSpans(int y0, int y1) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const Rect& box = fit.at;
    const screen::Rect rows = sampler->touched(screen::Rect{0, y0, kWidth, y1 - y0});
    int ux0 = box.w, ux1 = 0, vy0 = box.h, vy1 = 0;
    for (int v = rows.y; v < rows.bottom(); ++v) {
      const auto [u0, u1] = sampler->reached(v, spans);
      if (u0 >= u1) continue;
      ux0 = std::min(ux0, u0);
      ux1 = std::max(ux1, u1);
      vy0 = std::min(vy0, v);
      vy1 = v + 1;
      writer.sampledRow(*sampler, last, v, u0, u1, at(box.x + u0, box.y + v));
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (ux0 >= ux1) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{box.x + ux0, box.y + vy0, ux1 - ux0, vy1 - vy0};
  }

  // Writes the frame's columns x0 .. x1 - 1 of rows y0 .. y1 - 1 into the
  // surface; returns where they lie in the window.
  SDL_Rect blit(int x0, int y0, int x1, int y1) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const Rect& box = fit.at;
    SDL_Rect out{box.x, box.y, box.w, box.h};
    if (sampler) {
      const screen::Rect reach = sampler->touched(screen::Rect{x0, y0, x1 - x0, y1 - y0});
      out = SDL_Rect{box.x + reach.x, box.y + reach.y, reach.w, reach.h};
      for (int v = reach.y; v < reach.bottom(); ++v)
        writer.sampledRow(*sampler, last, v, reach.x, reach.right(), at(out.x, box.y + v));
    } else if (fit.whole()) {
      const int scale = fit.scale;
      out = SDL_Rect{box.x + x0 * scale, box.y + y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale};
      const auto n = static_cast<std::size_t>(out.w) * static_cast<std::size_t>(writer.bytes());
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = writer.blocks(&last[static_cast<std::size_t>(y) * kWidth + x0], x1 - x0, scale);
        for (int s = 0; s < scale; ++s) std::memcpy(at(out.x, box.y + y * scale + s), row, n);
      }
    } else {
      for (int wy = 0; wy < box.h; ++wy) {
        const std::uint32_t* src = &last[static_cast<std::size_t>(wy * kHeight / box.h) * kWidth];
        std::uint8_t* dst = at(box.x, box.y + wy);
        for (int wx = 0; wx < box.w; ++wx, dst += writer.bytes()) writer.put(dst, writer.pixelOf(src[wx * kWidth / box.w]));
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return out;
  }

  void repaintAll() {
    layout();
    if (!surface) return;
    SDL_FillRect(surface, nullptr, writer.pixelOf(0x000000));  // the bars
    blit(0, 0, kWidth, kHeight);
    show(nullptr);
    if (!painted) launch.firstFrameShown(window);
    painted = true;
  }

  // Sends `area` of the surface to the screen; all of it for nullptr.
  void show(const SDL_Rect* area) {
    if (colourMapped) {
      const SDL_Rect all{0, 0, surface->w, surface->h};
      colourMapped->show(surface, area ? *area : all);
    } else if (area) {
      SDL_UpdateWindowSurfaceRects(window, area, 1);
    } else {
      SDL_UpdateWindowSurface(window);
    }
  }

  void toggleFullscreen() {
    // On X the window's new size comes later as an event; nothing waits.
    if (x11Fullscreen) {
      x11Fullscreen->toggle();
      return;
    }
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaintAll();
  }

  void handle(const SDL_Event& event, KeyBuffer& keys) {
    switch (reader.take(event, keys)) {
      case KeyReader::Action::Close: closed = true; break;
      case KeyReader::Action::ToggleFullscreen: toggleFullscreen(); break;
      case KeyReader::Action::CopyTable:
        // A table with no readout yet, or none, leaves the clipboard as it was.
        if (std::count(table.begin(), table.end(), '\n') > 1) SDL_SetClipboardText(table.c_str());
        break;
      case KeyReader::Action::Resized: repaintAll(); break;
      case KeyReader::Action::Repaint:
        if (surface) show(nullptr);
        else repaintAll();
        break;
      case KeyReader::Action::None: break;
    }
  }

  bool drain(KeyBuffer& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event, keys);
    reader.endBatch(keys);
    return !closed;
  }
};

WindowBackend::WindowBackend() : impl_(std::make_unique<Impl>()) {}
WindowBackend::~WindowBackend() = default;

std::unique_ptr<WindowBackend> WindowBackend::open(const char* title, const char* appId) {
  std::unique_ptr<WindowBackend> backend(new WindowBackend);
  Impl& m = *backend->impl_;
  chooseVideoDriver();
  const char* display = std::getenv("DISPLAY");
  const bool mayBeX = display && *display;
  // Before SDL's X connections open, so that SDL, which keeps and later
  // puts back the handler it finds, keeps this one too.
  if (mayBeX) x11::tolerateErrors();
  // The class the desktop ties the window to its menu entry by (X's
  // WM_CLASS, Wayland's app id), unless the user names another.
  setenv("SDL_VIDEO_X11_WMCLASS", appId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId, 0);
  // An X input method would take the keys before SDL sees them; the lesson
  // reads keys, never composed text.
  if (mayBeX) setenv("XMODIFIERS", "@im=none", 1);
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) m.launch.startupId = id;
  unsetenv("DESKTOP_STARTUP_ID");  // the lesson's own, not for anything it starts
  // Wayland's likewise; SDL would hand it over before the window has a frame.
  std::string activationToken;
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token) activationToken = token;
  unsetenv("XDG_ACTIVATION_TOKEN");
  // SIGINT and SIGTERM stay with SDL, which turns them into a close
  // request: the program ends as if the window were closed.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(whyNoVideo());
  m.sdlStarted = true;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "dummy" || driver == "offscreen" || driver == "evdev")
    throw std::runtime_error("the video driver \"" + driver + "\" shows no window");
  const bool onX = driver == "x11";
  // On X, the window's own surface rather than a GL renderer behind it;
  // elsewhere (Wayland) SDL's surface comes only through a renderer.
  if (onX) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A screen whose pixels SDL cannot draw in may offer other ones it can.
  const x11::Screen screen = onX ? x11::inspect() : x11::Screen{};
  if (screen.visual != 0) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(screen.visual).c_str());

  SDL_Rect usable{0, 0, kWidth, kHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, kWidth, kHeight};
  // On X the window and the manager's decorations fit the usable area
  // together. Wayland tells neither the panels nor the title bar, and its
  // usable area is the whole output: room for them at their usual sizes.
  const Rect place =
      firstWindow(Rect{usable.x, usable.y, usable.w, usable.h}, onX ? screen.around : kUnknownDesktop);
  {
    const Utf8Ctype utf8;
    m.window = SDL_CreateWindow(title, onX ? place.x : SDL_WINDOWPOS_CENTERED,
                                onX ? place.y : SDL_WINDOWPOS_CENTERED, place.w, place.h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  }
  if (!m.window) throw std::runtime_error(reason("cannot make the window"));
  // Keys only: no input method composes over the picture.
  SDL_StopTextInput();
  // A screen too small for 1x with decorations opens the window smaller
  // than the frame; the manager must not grow it back.
  SDL_SetWindowMinimumSize(m.window, std::min(kWidth, place.w), std::min(kHeight, place.h));
  if (!m.launch.startupId.empty()) x11::announceStartup(m.window, m.launch.startupId);
  SDL_ShowWindow(m.window);
  if (onX) {
    // A manager that told nothing of its frame has framed the window now.
    x11::keepFrameOnScreen(m.window, Rect{usable.x, usable.y, usable.w, usable.h});
    SDL_PumpEvents();  // the size SDL knows is the window's own
  } else if (!activationToken.empty()) {
    m.launch.activation = wayland::Activation::of(m.window, std::move(activationToken));
  }
  m.x11Fullscreen = x11::Fullscreen::of(m.window);
  if (screen.colourMapped) m.colourMapped = x11::ColourMapped::of(m.window);
  // The first frame comes with the program's first key read.
  m.layout();
  if (!m.surface) {
    // A desktop that gives surfaces only through acceleration.
    const std::string first = reason("no surface");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    m.layout();
    if (!m.surface) throw std::runtime_error(first + "; " + reason("with acceleration"));
  }
  return backend;
}


void WindowBackend::setIcon(const std::vector<std::uint32_t>& argb, int size) {
  if (argb.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) return;
  // SDL copies the pixels; the surface only borrows them for this call.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb.data()), size, size,
                                                         32, size * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;  // no icon is no reason to stop the lesson
  SDL_SetWindowIcon(impl_->window, icon);
  SDL_FreeSurface(icon);
}

double WindowBackend::now() {
  return std::chrono::duration<double>(Impl::Clock::now() - impl_->epoch).count();
}

void WindowBackend::sleepUntil(double when) {
  const double ms = (when - now()) * 1000.0;
  if (ms <= 0) return;
  // Peeks: the events stay queued for takeEvents.
  impl_->justPumped = SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(ms))) == 0;
}

bool WindowBackend::takeEvents(KeyBuffer& keys) {
  // A sleep that ran out has just asked the server; no need to ask again.
  if (std::exchange(impl_->justPumped, false) && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
    return !impl_->closed;
  return impl_->drain(keys);
}

bool WindowBackend::waitEvents(KeyBuffer& keys, double seconds) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>(seconds * 1000.0))))
    impl_->handle(event, keys);
  return impl_->drain(keys);
}

void WindowBackend::present(const Frame& frame, const Rect& changed) {
  Impl& m = *impl_;
  const Rect rect = changed.clipped();
  const int x0 = rect.x, x1 = rect.right(), y0 = rect.y, y1 = rect.bottom();
  const bool spanned = m.sampler && m.surface && m.painted;
  for (int y = y0; y < y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x0);
    if (spanned) {
      // The row's changed pixels, first to last.
      int a = x0, b = x1;
      while (a < b && m.last[at + static_cast<std::size_t>(a - x0)] == frame[at + static_cast<std::size_t>(a - x0)]) ++a;
      while (b > a && m.last[at + static_cast<std::size_t>(b - 1 - x0)] == frame[at + static_cast<std::size_t>(b - 1 - x0)]) --b;
      m.spans[static_cast<std::size_t>(y)] = {a, b};
    }
    std::memcpy(&m.last[at], &frame[at], static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
  }
  if (!m.surface || !m.painted || m.fit.shrunk()) {
    m.repaintAll();
    return;
  }
  if (rect.empty()) return;
  if (spanned) {
    const SDL_Rect area = m.blitSpans(y0, y1);
    for (int y = y0; y < y1; ++y) m.spans[static_cast<std::size_t>(y)] = {0, 0};
    if (area.w > 0) m.show(&area);
    return;
  }
  const SDL_Rect area = m.blit(x0, y0, x1, y1);
  m.show(&area);
}

void WindowBackend::presentText(const screen::ScreenSays& says) { impl_->table = says.table; }

}  // namespace platform::window
