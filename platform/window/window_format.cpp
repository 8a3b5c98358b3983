/*
 * Turns 0xRRGGBB colours into a surface's own pixel values and stores them at that surface's byte
 * width. use() comes first for a surface: it sets the flags and fills the lookup tables that
 * pixelOf() then reads. blocks() and sampledRow() send their pixels through pixelOf() and put(),
 * except where a sampled row can be copied as it is.
 */
#include "platform/window/window_format.h"

#include <algorithm>
#include <cstring>

namespace platform::window {

void PixelWriter::use(const SDL_PixelFormat* format, const std::function<std::uint32_t(std::uint32_t)>& colourMap) {
  colourMapped_ = static_cast<bool>(colourMap);
  bytes_ = std::clamp(static_cast<int>(format->BytesPerPixel), 1, 4);
  // A colour map's buffer may share this layout, yet its values are the map's, so it never takes
  // the direct path.
  direct_ = !colourMapped_ && format->format == SDL_PIXELFORMAT_RGB888;
  packed_ = !colourMapped_ && format->palette == nullptr;
  // Both are compared, since a new format can sit at an old address; on a match the tables stand
  // as they are.
  if (format == format_ && format->format == formatName_) return;
  // A new surface may bring a new format: the colours once for it.
  format_ = format;
  formatName_ = format->format;
  for (int c = 0; c < 256 && packed_; ++c) {
    const auto v = static_cast<Uint8>(c);
    channels_[0][c] = SDL_MapRGB(format, v, 0, 0);
    channels_[1][c] = SDL_MapRGB(format, 0, v, 0);
    channels_[2][c] = SDL_MapRGB(format, 0, 0, v);
  }
  // The index holds two bits a channel: 39 is red 2, green 1, blue 3, so 0xAA55FF.
  for (std::uint32_t rgb = 0; colourMapped_ && rgb < 64; ++rgb)
    colours_[rgb] = colourMap((rgb >> 4) * 0x550000 | (rgb >> 2 & 3) * 0x5500 | (rgb & 3) * 0x55);
}

std::uint32_t PixelWriter::pixelOf(std::uint32_t rgb) const {
  if (direct_) return rgb;
  const std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  // Or, not plus: in a format with alpha each part already carries the full alpha bits.
  if (packed_) return channels_[0][r] | channels_[1][g] | channels_[2][b];
  if (colourMapped_) {
    // A blend takes the nearest of the colours the map holds: each
    // channel to the nearest of 00, 55, AA, FF, between the ones blended.
    const auto level = [](std::uint32_t c) { return (c + 0x2A) / 0x55; };
    // Channel value 42 gives level 0 and 43 level 1; 255 gives 297 / 85 = 3, so the index stays
    // below 64.
    return colours_[level(r) << 4 | level(g) << 2 | level(b)];
  }
  return SDL_MapRGB(format_, static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b));
}

void PixelWriter::put(std::uint8_t* at, std::uint32_t pixel) const {
  switch (bytes_) {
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

const std::uint8_t* PixelWriter::blocks(const std::uint32_t* rgb, int n, int scale) {
  row_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(scale) * static_cast<std::size_t>(bytes_));
  std::uint8_t* dst = row_.data();
  for (int x = 0; x < n; ++x) {
    const std::uint32_t p = pixelOf(rgb[x]);
    for (int s = 0; s < scale; ++s, dst += bytes_) put(dst, p);
  }
  return row_.data();
}

void PixelWriter::sampledRow(const AreaScale& scale, const screen::Frame& frame, int v, int u0, int u1,
                             std::uint8_t* at) {
  const auto n = static_cast<std::size_t>(u1 - u0);
  rgbRow_.resize(n);
  scale.row(frame, v, u0, u1, rgbRow_.data());
  if (direct_ && bytes_ == 4) {
    std::memcpy(at, rgbRow_.data(), n * 4);
    return;
  }
  for (std::size_t u = 0; u < n; ++u, at += bytes_) put(at, pixelOf(rgbRow_[u]));
}

}  // namespace platform::window
