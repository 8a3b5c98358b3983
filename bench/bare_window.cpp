// The window bench's baseline: a bare SDL2 program doing the visible work of
// a lesson run with nothing of the lesson behind it. It shows a start frame
// (grey text rows), waits for Enter, makes 200 changes 0.1 s apart (a band
// of rows like the growing triangle's, only those rows sent), shows a
// closing mark (light blue), waits for Enter, shows a prompt mark (grey) and
// waits for "1". Its window and marks stand where the lesson's do, so the
// same script drives and measures both.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 640, kHeight = 400;
SDL_Window* window = nullptr;
SDL_Surface* surface = nullptr;
int scale = 1;

void fill(int x, int y, int w, int h, std::uint32_t rgb, bool send) {
  SDL_Rect r{x * scale, y * scale, w * scale, h * scale};
  SDL_FillRect(surface, &r, SDL_MapRGB(surface->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
  if (send) {
    SDL_Rect rows{0, r.y, surface->w, r.h};
    SDL_UpdateWindowSurfaceRects(window, &rows, 1);
  }
}

// Waits for a key press with `sym`; false when the window closed.
bool waitFor(SDL_Keycode sym) {
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_QUIT) return false;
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
  scale = SDL_max(1, SDL_min(usable.w / kWidth, usable.h / kHeight));
  window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                            kHeight * scale, 0);
  surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surface, nullptr, 0);
  fill(80, 240, 400, 16, 0xAAAAAA, false);  // where the lesson's first instruction stands
  SDL_UpdateWindowSurface(window);
  if (!waitFor(SDLK_RETURN)) return 0;
  const Uint64 start = SDL_GetTicks64();
  for (int step = 1; step <= 200; ++step) {
    fill(50, 100, 10 + 2 * step, 110, step % 2 ? 0xFF55FF : 0xFF55FE, true);
    const Uint64 due = start + 100u * static_cast<Uint64>(step);
    for (Uint64 now; (now = SDL_GetTicks64()) < due;) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, static_cast<int>(due - now)) && e.type == SDL_QUIT) return 0;
    }
  }
  fill(50, 250, 150, 48, 0x5555FF, true);  // where "２０秒" stands
  if (!waitFor(SDLK_RETURN)) return 0;
  fill(320, 80, 272, 16, 0xAAAAAA, true);  // where the quit prompt stands
  waitFor(SDLK_1);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
