#include "platform/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "screen/console.h"
#include "screen/keys.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_x11.h"

namespace screen {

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

bool isModifier(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default: return false;
  }
}

// A code that types no character: added at once, no text follows it.
bool isControlCode(const std::string& code) {
  const auto b = static_cast<unsigned char>(code[0]);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

FrameFit fitFrame(int w, int h) {
  FrameFit fit;
  fit.scale = std::min(w / kWidth, h / kHeight);
  if (fit.scale >= 1) {
    fit.at.w = kWidth * fit.scale;
    fit.at.h = kHeight * fit.scale;
  } else if (static_cast<long>(w) * kHeight <= static_cast<long>(h) * kWidth) {
    // Narrower than the frame's shape: the full width, rows to match.
    fit.at.w = std::max(1, w);
    fit.at.h = std::max(1, w * kHeight / kWidth);
  } else {
    fit.at.h = std::max(1, h);
    fit.at.w = std::max(1, h * kWidth / kHeight);
  }
  fit.at.x = (w - fit.at.w) / 2;
  fit.at.y = (h - fit.at.h) / 2;
  return fit;
}

Box firstWindow(const Box& usable, const Decorations& around) {
  const int roomW = std::max(1, usable.w - around.left - around.right);
  const int roomH = std::max(1, usable.h - around.top - around.bottom);
  const FrameFit fit = fitFrame(roomW, roomH);
  const int w = fit.at.w, h = fit.at.h;
  return Box{usable.x + (usable.w - (w + around.left + around.right)) / 2,
             usable.y + (usable.h - (h + around.top + around.bottom)) / 2, w, h};
}

// --- keys

void KeyReader::add(KeyBuffer& keys, std::string key) const {
  if (repeating_)
    keys.pushRepeat(std::move(key));
  else
    keys.push(std::move(key));
}

void KeyReader::flush(KeyBuffer& keys) {
  if (pending_.empty()) return;
  const bool repeat = repeating_;
  repeating_ = pendingRepeat_;
  add(keys, std::move(pending_));
  repeating_ = repeat;
  pending_.clear();
}

KeyReader::Action KeyReader::take(const SDL_Event& event, KeyBuffer& keys) {
  if (event.type != SDL_TEXTINPUT) flush(keys);
  switch (event.type) {
    case SDL_QUIT: return Action::Close;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return Action::Close;
        case SDL_WINDOWEVENT_SIZE_CHANGED: return Action::Resized;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: return Action::Repaint;
        default: return Action::None;
      }
    case SDL_KEYDOWN: {
      const SDL_Keycode sym = event.key.keysym.sym;
      const Uint16 mod = event.key.keysym.mod;
      if (isModifier(sym)) return Action::None;
      const bool alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;
      const bool ctrl = (mod & KMOD_CTRL) != 0;
      repeating_ = event.key.repeat != 0;
      dropText_ = false;
      if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)))
        return repeating_ ? Action::None : Action::ToggleFullscreen;
      std::string code = keys::bySdlName(SDL_GetKeyName(sym));
      if (ctrl || alt) {
        // Whatever text comes with it, the press is a key of its own.
        dropText_ = true;
        if (ctrl && sym >= SDLK_a && sym <= SDLK_z) code = keys::control(static_cast<char>(sym));
        if (code.empty() || !isControlCode(code)) code = std::string(keys::kOther);
        add(keys, std::move(code));
        return Action::None;
      }
      if (!code.empty() && isControlCode(code)) {
        add(keys, std::move(code));
        return Action::None;
      }
      // The key types its text, which follows in the same batch; if none
      // comes, the press still counts as a key.
      pending_ = code.empty() ? std::string(keys::kOther) : std::move(code);
      pendingRepeat_ = repeating_;
      return Action::None;
    }
    case SDL_TEXTINPUT: {
      if (dropText_) {
        dropText_ = false;
        pending_.clear();
        return Action::None;
      }
      std::vector<std::string> typed = keys::fromText(event.text.text);
      // Text no key can hold leaves the press a key of its own.
      if (typed.empty()) {
        flush(keys);
        return Action::None;
      }
      pending_.clear();
      for (std::string& key : typed) add(keys, std::move(key));
      repeating_ = false;
      return Action::None;
    }
    default: return Action::None;
  }
}

// --- the window

struct WindowBackend::Impl {
  using Clock = std::chrono::steady_clock;

  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's own; SDL frees it
  std::unique_ptr<x11::Fullscreen> x11Fullscreen;  // on X: fullscreen without waits
  bool sdlStarted = false;
  bool closed = false;
  bool painted = false;  // the whole window, bars and all, at least once
  bool justPumped = false;  // a sleep just took the events in and found none
  KeyReader reader;
  Frame last{};  // the frame shown, for repainting
  Clock::time_point epoch = Clock::now();
  // Where the frame lies in the window: whole-number scale, or scaled down.
  int scale = 1, left = 0, top = 0, width = kWidth, height = kHeight;
  std::vector<std::uint32_t> row;  // one window row, in the surface's format

  ~Impl() {
    if (window) SDL_DestroyWindow(window);
    if (sdlStarted) SDL_Quit();
  }

  // Follows the window's real size: the surface SDL makes for it.
  void layout() {
    surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    const FrameFit fit = fitFrame(surface->w, surface->h);
    scale = fit.scale;
    left = fit.at.x;
    top = fit.at.y;
    width = fit.at.w;
    height = fit.at.h;
    row.assign(static_cast<std::size_t>(width), 0);
  }

  std::uint32_t map(std::uint32_t rgb) const {
    return SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                      static_cast<Uint8>(rgb));
  }

  // Writes the frame's columns x0 .. x1 - 1 of rows y0 .. y1 - 1 into the
  // surface; returns where they lie in the window.
  SDL_Rect blit(int x0, int y0, int x1, int y1) {
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    auto windowRow = [&](int wy) { return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(wy) * surface->pitch) + left; };
    SDL_Rect out{left, top, width, height};
    if (scale >= 1) {
      out = SDL_Rect{left + x0 * scale, top + y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale};
      const auto n = static_cast<std::size_t>(out.w);
      for (int y = y0; y < y1; ++y) {
        const std::uint32_t* src = &last[static_cast<std::size_t>(y) * kWidth];
        std::size_t wx = 0;
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = direct ? src[x] : map(src[x]);
          for (int s = 0; s < scale; ++s) row[wx++] = p;
        }
        for (int s = 0; s < scale; ++s)
          std::memcpy(windowRow(top + y * scale + s) + x0 * scale, row.data(), n * sizeof(std::uint32_t));
      }
    } else {
      for (int wy = 0; wy < height; ++wy) {
        const std::uint32_t* src = &last[static_cast<std::size_t>(wy * kHeight / height) * kWidth];
        std::uint32_t* dst = windowRow(top + wy);
        for (int wx = 0; wx < width; ++wx) {
          const std::uint32_t p = src[wx * kWidth / width];
          dst[wx] = direct ? p : map(p);
        }
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return out;
  }

  void repaintAll() {
    layout();
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the bars
    blit(0, 0, kWidth, kHeight);
    SDL_UpdateWindowSurface(window);
    painted = true;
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
      case KeyReader::Action::Resized: repaintAll(); break;
      case KeyReader::Action::Repaint:
        if (surface) SDL_UpdateWindowSurface(window);
        else repaintAll();
        break;
      case KeyReader::Action::None: break;
    }
  }

  bool drain(KeyBuffer& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event, keys);
    reader.flush(keys);
    return !closed;
  }
};

WindowBackend::WindowBackend() : impl_(std::make_unique<Impl>()) {}
WindowBackend::~WindowBackend() = default;

std::unique_ptr<WindowBackend> WindowBackend::open(const char* title) {
  std::unique_ptr<WindowBackend> backend(new WindowBackend);
  Impl& m = *backend->impl_;
  chooseVideoDriver();
  // Before SDL's X connections open, so that SDL, which keeps and later
  // puts back the handler it finds, keeps this one too.
  if (const char* d = std::getenv("DISPLAY"); d && *d) x11::tolerateErrors();
  // SIGINT and SIGTERM stay with SDL, which turns them into a close
  // request: the program ends as if the window were closed.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(whyNoVideo());
  m.sdlStarted = true;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "dummy" || driver == "offscreen" || driver == "evdev")
    throw std::runtime_error("the video driver \"" + driver + "\" shows no window");
  // The window's own surface, not a GL renderer behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  SDL_Rect usable{0, 0, kWidth, kHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, kWidth, kHeight};
  // On X the window and the manager's decorations fit the usable area
  // together; elsewhere the decorations are not known beforehand.
  const bool onX = driver == "x11";
  const Box place = firstWindow(Box{usable.x, usable.y, usable.w, usable.h},
                                onX ? x11::decorations() : Decorations{});
  {
    const Utf8Ctype utf8;
    m.window = SDL_CreateWindow(title, onX ? place.x : SDL_WINDOWPOS_CENTERED,
                                onX ? place.y : SDL_WINDOWPOS_CENTERED, place.w, place.h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  }
  if (!m.window) throw std::runtime_error(SDL_GetError());
  // A screen too small for 1x with decorations opens the window smaller
  // than the frame; the manager must not grow it back.
  SDL_SetWindowMinimumSize(m.window, std::min(kWidth, place.w), std::min(kHeight, place.h));
  SDL_ShowWindow(m.window);
  m.x11Fullscreen = x11::Fullscreen::of(m.window);
  // The first frame comes with the program's first key read.
  m.layout();
  if (!m.surface) throw std::runtime_error(SDL_GetError());
  SDL_StartTextInput();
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
  const int x0 = std::clamp(changed.x, 0, kWidth), x1 = std::clamp(changed.x + changed.w, x0, kWidth);
  const int y0 = std::clamp(changed.y, 0, kHeight), y1 = std::clamp(changed.y + changed.h, y0, kHeight);
  for (int y = y0; y < y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x0);
    std::memcpy(&m.last[at], &frame[at], static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
  }
  if (!m.surface || !m.painted || m.scale < 1) {
    m.repaintAll();
    return;
  }
  if (x0 == x1 || y0 == y1) return;
  const SDL_Rect area = m.blit(x0, y0, x1, y1);
  SDL_UpdateWindowSurfaceRects(m.window, &area, 1);
}

}  // namespace screen
