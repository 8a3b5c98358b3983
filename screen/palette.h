// The colours behind the palette numbers the lesson draws with.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

// 0xRRGGBB for each palette index. Sixteen colours: black, blue, red,
// magenta, green, cyan, yellow and grey (bit 0 blue, bit 1 red, bit 2
// green), then the same eight light. Every colour the lesson uses (4, 5, 7,
// 9, 11, 13, 15) differs from the others and from the black background.
inline constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0xAA0000, 0xAA00AA, 0x00AA00, 0x00AAAA, 0xAAAA00, 0xAAAAAA,
    0x555555, 0x5555FF, 0xFF5555, 0xFF55FF, 0x55FF55, 0x55FFFF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace screen
