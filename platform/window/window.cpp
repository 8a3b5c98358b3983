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

#include "screen/keys.h"
#include "screen/palette.h"
#include "screen/utf8.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_scale.h"
#include "platform/window/window_wayland.h"
#include "platform/window/window_x11.h"

namespace platform::window {

using screen::kHeight;
using screen::kPalette;
using screen::kWidth;
using screen::Frame;
using screen::KeyBuffer;
using screen::Rect;
namespace keys = screen::keys;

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

// A modifier alone or an input method's switch, by the key table's list.
bool isNoPress(const SDL_Keysym& key) {
  return keys::isNoPressSdl(SDL_GetKeyName(key.sym), static_cast<int>(key.scancode));
}

// A code that types no character: added at once, no text follows it.
bool isControlCode(const std::string& code) {
  const auto b = static_cast<unsigned char>(code[0]);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

// --- keys

std::string keyOfPress(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  const Uint16 mod = key.mod;
  if (isNoPress(key)) return {};
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool altGr = (mod & KMOD_MODE) != 0;
  const bool alt = (mod & KMOD_ALT) != 0 && !altGr;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const std::string named = keys::bySdlName(SDL_GetKeyName(sym));
  if (ctrl || alt) {
    // Ctrl with a letter is the window's (Ctrl+C copies), never the lesson's.
    if (ctrl && sym >= SDLK_a && sym <= SDLK_z) return {};
    // Else the press is a key of its own, never the character it would type.
    return !named.empty() && isControlCode(named) ? named : std::string(keys::kOther);
  }
  if (!named.empty()) return named;
  // AltGr types a key's third character, which only the layout knows.
  if (altGr) return std::string(keys::kOther);
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const bool capital = shift != ((mod & KMOD_CAPS) != 0);
    return keys::fromPhysical(std::string("Key") + static_cast<char>(sym - SDLK_a + 'A'), capital);
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return keys::fromPhysical(std::string("Digit") + static_cast<char>(sym), shift);
  if ((mod & KMOD_NUM) != 0 && sym >= SDLK_KP_1 && sym <= SDLK_KP_0) {
    const char digit = sym == SDLK_KP_0 ? '0' : static_cast<char>('1' + sym - SDLK_KP_1);
    return keys::fromPhysical(std::string("Numpad") + digit, false);
  }
  // A sign: unshifted, the key's own; shifted, one only the layout knows.
  if (sym >= 0x20 && sym < 0x7F) return shift ? std::string(keys::kOther) : std::string(1, static_cast<char>(sym));
  // A layout of another script names its keys by their characters.
  if (sym > 0x7F && sym < SDLK_SCANCODE_MASK && !shift)
    if (const std::vector<std::string> typed = keys::fromText(screen::utf8::encode(static_cast<char32_t>(sym))); typed.size() == 1) return typed.front();
  return std::string(keys::kOther);
}

void KeyReader::add(KeyBuffer& keys, std::string key) const {
  if (repeating_)
    keys.pushRepeat(std::move(key));
  else
    keys.push(std::move(key));
}

void KeyReader::endBatch(KeyBuffer& keys) {
  if (pending_.empty()) return;
  const bool repeat = repeating_;
  repeating_ = pendingRepeat_;
  add(keys, std::move(pending_));
  repeating_ = repeat;
  pending_.clear();
}

KeyReader::Action KeyReader::take(const SDL_Event& event, KeyBuffer& keys) {
  if (event.type != SDL_TEXTINPUT) endBatch(keys);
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
      if (isNoPress(event.key.keysym)) return Action::None;
      const bool alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;
      const bool ctrl = (mod & KMOD_CTRL) != 0;
      repeating_ = event.key.repeat != 0;
      // Whatever text comes with Ctrl or Alt is not the key.
      dropText_ = ctrl || alt;
      if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)))
        return repeating_ ? Action::None : Action::ToggleFullscreen;
      if (ctrl && !alt && sym == SDLK_c) return repeating_ ? Action::None : Action::CopyTable;
      std::string key = keyOfPress(event.key.keysym);
      if (key.empty()) return Action::None;
      if (ctrl || alt || (isControlCode(key) && key != keys::kOther)) {
        add(keys, std::move(key));
        return Action::None;
      }
      // Typed at the end of the batch, unless its text names it first (a
      // sign only the layout knows, say).
      pending_ = std::move(key);
      pendingRepeat_ = repeating_;
      return Action::None;
    }
    case SDL_TEXTINPUT: {
      // Text input is off, so none should come; should some come all the
      // same, one character of it (a full-width Ａ, １, ９ too) names its
      // press, and more (a phrase an input method composed) is no key: the
      // press that committed it has already counted.
      if (std::exchange(dropText_, false)) {
        pending_.clear();
        return Action::None;
      }
      std::vector<std::string> typed = keys::fromText(event.text.text);
      if (typed.size() != 1) {
        endBatch(keys);
        return Action::None;
      }
      if (!pending_.empty()) repeating_ = pendingRepeat_;
      pending_.clear();
      add(keys, std::move(typed.front()));
      repeating_ = false;
      return Action::None;
    }
    default: return Action::None;
  }
}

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

// One pixel of `bytes` bytes (1 to 4) in the surface's memory.
inline void put(std::uint8_t* at, std::uint32_t pixel, int bytes) {
  switch (bytes) {
    case 1: *at = static_cast<std::uint8_t>(pixel); break;
    case 2: {
      const auto p = static_cast<std::uint16_t>(pixel);
      std::memcpy(at, &p, 2);
      break;
    }
    case 3:
      // The three low bytes of the pixel, in the machine's byte order.
      std::memcpy(at, reinterpret_cast<const std::uint8_t*>(&pixel) + (SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0), 3);
      break;
    default: std::memcpy(at, &pixel, 4); break;
  }
}

}  // namespace

struct WindowBackend::Impl {
  using Clock = std::chrono::steady_clock;

  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's own; SDL frees it
  std::unique_ptr<x11::Fullscreen> x11Fullscreen;  // on X: fullscreen without waits
  // On a screen of colour maps: the window's pixels in a buffer of the
  // program's own (`surface` then), sent by the program.
  std::unique_ptr<x11::ColourMapped> colourMapped;
  SDL_Surface* own = nullptr;
  std::string startupId;  // the launcher's, until the first frame is shown
  std::unique_ptr<wayland::Activation> activation;  // Wayland's launcher's, likewise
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
  int scale = 1, left = 0, top = 0, width = kWidth, height = kHeight;
  std::unique_ptr<AreaScale> sampler;  // at a fraction larger than the frame
  // At a fraction, each frame row's pixels that changed: only the window
  // pixels they reach are sampled anew (a growing figure changes a sliver
  // of its rectangle).
  std::array<std::pair<int, int>, kHeight> spans{};
  // The surface's pixels: their size, and any 0xRRGGBB in them as the
  // sum of its channels' parts (a packed format; else SDL maps each).
  int bytes = 4;
  bool direct = true;  // 0xRRGGBB is the surface's own pixel
  bool packed = true;
  const SDL_PixelFormat* mapped = nullptr;
  std::array<std::array<std::uint32_t, 256>, 3> channels{};  // red, green, blue
  // On a screen of colour maps: the colour map's pixel for each of the 64
  // colours whose channels are 00, 55, AA or FF.
  std::array<std::uint32_t, 64> colours{};
  std::vector<std::uint8_t> row;        // one window row, in the surface's format
  std::vector<std::uint32_t> rgbRow;    // one window row, as 0xRRGGBB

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
    scale = fit.scale;
    left = fit.at.x;
    top = fit.at.y;
    width = fit.at.w;
    height = fit.at.h;
    bytes = std::clamp(static_cast<int>(surface->format->BytesPerPixel), 1, 4);
    direct = !colourMapped && surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (mapped != surface->format) {
      // A new surface may bring a new format: the colours once for it.
      mapped = surface->format;
      packed = !colourMapped && surface->format->palette == nullptr;
      for (int c = 0; c < 256 && packed; ++c) {
        const auto v = static_cast<Uint8>(c);
        channels[0][c] = SDL_MapRGB(surface->format, v, 0, 0);
        channels[1][c] = SDL_MapRGB(surface->format, 0, v, 0);
        channels[2][c] = SDL_MapRGB(surface->format, 0, 0, v);
      }
      for (std::uint32_t rgb = 0; colourMapped && rgb < 64; ++rgb)
        colours[rgb] = colourMapped->pixel((rgb >> 4) * 0x550000 | (rgb >> 2 & 3) * 0x5500 | (rgb & 3) * 0x55);
    }
    row.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes), 0);
    rgbRow.assign(static_cast<std::size_t>(width), 0);
  }

  std::uint32_t pixelOf(std::uint32_t rgb) const {
    if (direct) return rgb;
    const std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    if (packed) return channels[0][r] | channels[1][g] | channels[2][b];
    if (colourMapped) {
      // A blend takes the nearest of the colours the map holds: each
      // channel to the nearest of 00, 55, AA, FF, between the ones blended.
      const auto level = [](std::uint32_t c) { return (c + 0x2A) / 0x55; };
      return colours[level(r) << 4 | level(g) << 2 | level(b)];
    }
    return SDL_MapRGB(surface->format, static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b));
  }

  // At a fraction: the window pixels the changed spans of frame rows y0 ..
  // y1 - 1 reach, into the surface; returns where they lie in the window.
  SDL_Rect blitSpans(int y0, int y1) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    const screen::Rect rows = sampler->touched(screen::Rect{0, y0, kWidth, y1 - y0});
    int ux0 = width, ux1 = 0, vy0 = height, vy1 = 0;
    for (int v = rows.y; v < rows.bottom(); ++v) {
      const auto [u0, u1] = sampler->reached(v, spans);
      if (u0 >= u1) continue;
      ux0 = std::min(ux0, u0);
      ux1 = std::max(ux1, u1);
      vy0 = std::min(vy0, v);
      vy1 = v + 1;
      sampler->row(last, v, u0, u1, rgbRow.data());
      std::uint8_t* dst = pixels + static_cast<std::ptrdiff_t>(top + v) * surface->pitch +
                          static_cast<std::ptrdiff_t>(left + u0) * bytes;
      if (direct && bytes == 4) {
        std::memcpy(dst, rgbRow.data(), static_cast<std::size_t>(u1 - u0) * 4);
        continue;
      }
      for (int u = 0; u < u1 - u0; ++u, dst += bytes) put(dst, pixelOf(rgbRow[static_cast<std::size_t>(u)]), bytes);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (ux0 >= ux1) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{left + ux0, top + vy0, ux1 - ux0, vy1 - vy0};
  }

  // Writes the frame's columns x0 .. x1 - 1 of rows y0 .. y1 - 1 into the
  // surface; returns where they lie in the window.
  SDL_Rect blit(int x0, int y0, int x1, int y1) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    auto at = [&](int wx, int wy) {
      return pixels + static_cast<std::ptrdiff_t>(wy) * surface->pitch + static_cast<std::ptrdiff_t>(wx) * bytes;
    };
    SDL_Rect out{left, top, width, height};
    if (sampler) {
      const screen::Rect box = sampler->touched(screen::Rect{x0, y0, x1 - x0, y1 - y0});
      out = SDL_Rect{left + box.x, top + box.y, box.w, box.h};
      for (int v = box.y; v < box.bottom(); ++v) {
        sampler->row(last, v, box.x, box.right(), rgbRow.data());
        std::uint8_t* dst = at(out.x, top + v);
        if (direct && bytes == 4) {
          std::memcpy(dst, rgbRow.data(), static_cast<std::size_t>(box.w) * 4);
          continue;
        }
        for (int u = 0; u < box.w; ++u, dst += bytes) put(dst, pixelOf(rgbRow[static_cast<std::size_t>(u)]), bytes);
      }
    } else if (scale >= 1) {
      out = SDL_Rect{left + x0 * scale, top + y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale};
      const auto n = static_cast<std::size_t>(out.w) * static_cast<std::size_t>(bytes);
      for (int y = y0; y < y1; ++y) {
        const std::uint32_t* src = &last[static_cast<std::size_t>(y) * kWidth];
        std::uint8_t* dst = row.data();
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = pixelOf(src[x]);
          for (int s = 0; s < scale; ++s, dst += bytes) put(dst, p, bytes);
        }
        for (int s = 0; s < scale; ++s) std::memcpy(at(out.x, top + y * scale + s), row.data(), n);
      }
    } else {
      for (int wy = 0; wy < height; ++wy) {
        const std::uint32_t* src = &last[static_cast<std::size_t>(wy * kHeight / height) * kWidth];
        std::uint8_t* dst = at(left, top + wy);
        for (int wx = 0; wx < width; ++wx, dst += bytes) put(dst, pixelOf(src[wx * kWidth / width]), bytes);
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return out;
  }

  void repaintAll() {
    layout();
    if (!surface) return;
    SDL_FillRect(surface, nullptr, pixelOf(0x000000));  // the bars
    blit(0, 0, kWidth, kHeight);
    show(nullptr);
    if (!painted && !startupId.empty()) {
      // The launcher's busy feedback ends with the first frame shown.
      x11::completeStartup(window, startupId);
      startupId.clear();
    }
    if (!painted && activation) {
      activation->send();
      activation.reset();
    }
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
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) m.startupId = id;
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
  if (!m.startupId.empty()) x11::announceStartup(m.window, m.startupId);
  SDL_ShowWindow(m.window);
  if (onX) {
    // A manager that told nothing of its frame has framed the window now.
    x11::keepFrameOnScreen(m.window, Rect{usable.x, usable.y, usable.w, usable.h});
    SDL_PumpEvents();  // the size SDL knows is the window's own
  } else if (!activationToken.empty()) {
    m.activation = wayland::Activation::of(m.window, std::move(activationToken));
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
