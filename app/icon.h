// The program's icon: the lesson's own triangle, drawn by its own routine.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// size x size pixels, 0xAARRGGBB, row by row.
std::vector<std::uint32_t> lessonIcon(int size);

}  // namespace app
