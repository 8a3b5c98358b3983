// The window bench's baseline: a bare SDL2 program doing the visible work of
// a lesson run with nothing of the lesson behind it. It shows a start frame
// (grey text rows), waits for Enter, makes 200 changes 0.1 s apart (a band
// of rows like the growing triangle's, only its rectangle sent), shows a
// closing mark (light blue), waits for Enter, shows a prompt mark (grey) and
// waits for "1". Its 640 x 400 picture fills the window as the lesson's
// does (a whole scale, or sampled by area at a fraction, only the changed
// rectangle scaled anew), its marks where the lesson's stand, so the same
// script drives and measures both.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/window/window_fit.h"
#include "platform/window/window_scale.h"
#include "screen/geometry.h"

namespace {

using screen::kHeight;
using screen::kWidth;
SDL_Window* window = nullptr;
SDL_Surface* surface = nullptr;
screen::Frame frame{};
platform::window::FrameFit fit;
std::unique_ptr<platform::window::AreaScale> sampler;
std::vector<std::uint32_t> row;

// The frame's rectangle into the surface, as the window's fit has it.
SDL_Rect paint(const screen::Rect& r) {
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  if (sampler) {
    const screen::Rect box = sampler->touched(r);
    for (int v = box.y; v < box.bottom(); ++v) {
      sampler->row(frame, v, box.x, box.right(), row.data());
      auto* dst = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(fit.at.y + v) * surface->pitch) +
                  fit.at.x + box.x;
      std::memcpy(dst, row.data(), static_cast<std::size_t>(box.w) * 4);
    }
    return SDL_Rect{fit.at.x + box.x, fit.at.y + box.y, box.w, box.h};
  }
  const int s = std::max(1, fit.scale);
  for (int y = r.y; y < r.bottom(); ++y)
    for (int k = 0; k < s; ++k) {
      auto* dst = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(fit.at.y + y * s + k) *
                                                                surface->pitch) +
                  fit.at.x + r.x * s;
      for (int x = r.x; x < r.right(); ++x)
        std::fill_n(dst + (x - r.x) * s, s, frame[static_cast<std::size_t>(y) * kWidth + x]);
    }
  return SDL_Rect{fit.at.x + r.x * s, fit.at.y + r.y * s, r.w * s, r.h * s};
}

// Follows the window's size: the surface, the fit, and all of it painted.
void layout() {
  surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  const platform::window::FrameFit now = platform::window::fitFrame(surface->w, surface->h);
  if (now.whole()) sampler.reset();
  else if (!sampler || now.at != fit.at) sampler = std::make_unique<platform::window::AreaScale>(now.at.w, now.at.h);
  fit = now;
  row.assign(static_cast<std::size_t>(fit.at.w), 0);
  SDL_FillRect(surface, nullptr, 0);
  paint(screen::Rect{0, 0, kWidth, kHeight});
  SDL_UpdateWindowSurface(window);
}

void fill(int x, int y, int w, int h, std::uint32_t rgb) {
  for (int v = y; v < y + h; ++v) std::fill_n(&frame[static_cast<std::size_t>(v) * kWidth + x], w, rgb);
  const SDL_Rect sent = paint(screen::Rect{x, y, w, h});
  SDL_UpdateWindowSurfaceRects(window, &sent, 1);
}

bool resized(const SDL_Event& e) {
  return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
}

// Waits for a key press with `sym`; false when the window closed.
bool waitFor(SDL_Keycode sym) {
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_QUIT) return false;
    if (resized(e)) layout();
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == sym) return true;
  }
  return false;
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect usable{0, 0, kWidth, kHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, kWidth, kHeight};
  const int scale = SDL_max(1, SDL_min(usable.w / kWidth, usable.h / kHeight));
  window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                            kHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window) layout();
  if (!surface || surface->format->BytesPerPixel != 4) {
    std::fprintf(stderr, "bare_window: %s\n", surface ? "not 32-bit pixels" : SDL_GetError());
    return 1;
  }
  fill(80, 240, 400, 16, 0xAAAAAA);  // where the lesson's first instruction stands
  if (!waitFor(SDLK_RETURN)) return 0;
  const Uint64 start = SDL_GetTicks64();
  for (int step = 1; step <= 200; ++step) {
    fill(50, 100, 10 + 2 * step, 110, step % 2 ? 0xFF55FF : 0xFF55FE);
    const Uint64 due = start + 100u * static_cast<Uint64>(step);
    for (Uint64 now; (now = SDL_GetTicks64()) < due;) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, static_cast<int>(due - now))) {
        if (e.type == SDL_QUIT) return 0;
        if (resized(e)) layout();
      }
    }
  }
  fill(50, 250, 150, 48, 0x5555FF);  // where "２０秒" stands
  if (!waitFor(SDLK_RETURN)) return 0;
  fill(320, 80, 272, 16, 0xAAAAAA);  // where the quit prompt stands
  waitFor(SDLK_1);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
