// Writes what the learner sees as a PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "screen/console.h"

namespace screen {

// False (with errno-style reason in `error`) when the file cannot be written.
bool writePng(const screen::Frame& frame, const std::string& path, std::string& error);
// Any picture of 0xAARRGGBB pixels, row by row, with its alpha channel.
bool writePng(const std::uint32_t* argb, int width, int height, const std::string& path,
              std::string& error);
bool writePng(const Console& console, const std::string& path, std::string& error);

}  // namespace screen
