// Writes what the learner sees as a PNG file.
#pragma once

#include <string>

#include "screen/console.h"

namespace screen {

// False (with errno-style reason in `error`) when the file cannot be written.
bool writePng(const Console::Frame& frame, const std::string& path, std::string& error);
bool writePng(const Console& console, const std::string& path, std::string& error);

}  // namespace screen
