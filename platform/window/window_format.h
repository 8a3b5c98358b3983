// The frame's 0xRRGGBB pixels written into a surface in the surface's own
// format: 1 to 4 bytes a pixel, packed channels, a palette, or a screen of
// colour maps (where the surface is the program's own buffer and the
// pixel values are the colour map's).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/window_scale.h"
#include "screen/geometry.h"

namespace platform::window {

class PixelWriter {
 public:
  // Takes the surface's format, whenever the surface may be new. `colourMap`
  // gives a screen of colour maps' pixel for a colour; empty elsewhere.
  void use(const SDL_PixelFormat* format, const std::function<std::uint32_t(std::uint32_t)>& colourMap = {});
  int bytes() const { return bytes_; }

  // The surface's pixel for 0xRRGGBB.
  std::uint32_t pixelOf(std::uint32_t rgb) const;
  // One pixel of the surface's size at `at`.
  void put(std::uint8_t* at, std::uint32_t pixel) const;

  // `n` frame pixels from `rgb`, each as `scale` surface pixels in a row:
  // one surface row, held until the next call.
  const std::uint8_t* blocks(const std::uint32_t* rgb, int n, int scale);
  // Device row `v`, columns u0 .. u1 - 1, of `frame` sampled by `scale`,
  // written at `at` in the surface's memory.
  void sampledRow(const AreaScale& scale, const screen::Frame& frame, int v, int u0, int u1, std::uint8_t* at);

 private:
  const SDL_PixelFormat* format_ = nullptr;
  Uint32 formatName_ = SDL_PIXELFORMAT_UNKNOWN;
  int bytes_ = 4;
  bool direct_ = true;  // 0xRRGGBB is the surface's own pixel
  // Any 0xRRGGBB as the sum of its channels' parts (a packed format; else
  // SDL maps each).
  bool packed_ = true;
  std::array<std::array<std::uint32_t, 256>, 3> channels_{};  // red, green, blue
  // On a screen of colour maps: the map's pixel for each of the 64 colours
  // whose channels are 00, 55, AA or FF.
  bool colourMapped_ = false;
  std::array<std::uint32_t, 64> colours_{};
  std::vector<std::uint8_t> row_;     // one surface row, in the surface's format
  std::vector<std::uint32_t> rgbRow_;  // one sampled row, as 0xRRGGBB
};

}  // namespace platform::window
