#include "app/icon.h"

#include <algorithm>
#include <memory>

#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/services.h"

namespace app {
namespace {

// The square of the plane the icon shows: A, B and Q with their labels.
constexpr int kLeft = 28, kTop = 88, kSide = 136;

}  // namespace

std::vector<std::uint32_t> lessonIcon(int size) {
  auto console = std::make_unique<screen::Console>();
  {
    // Drawn on a console of its own with the lesson's routine; whatever ran
    // before finds its state and its console as it left them.
    const lesson::SavedState saved;
    const screen::ActiveConsole active(*console);
    PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0);
    PsSYMBOL40(35, 200, "Ｂ"_sj, 1, 1, 15, 0);
    for (float y : {200.0f, 201.0f, 202.0f}) PsLINE(50, y, 639, y, 15);
    lesson::X1 = 50;
    lesson::Y1 = 200;
    lesson::Y2 = 100;
    lesson::X2 = 140;
    lesson::DrawTriangle();
  }

  auto frame = std::make_unique<screen::Frame>();
  console->render(*frame);
  // Each icon pixel averages the plane pixels it covers.
  std::vector<std::uint32_t> icon(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int x0 = kLeft + x * kSide / size, x1 = kLeft + (x + 1) * kSide / size;
      const int y0 = kTop + y * kSide / size, y1 = kTop + (y + 1) * kSide / size;
      unsigned r = 0, g = 0, b = 0, n = 0;
      for (int py = y0; py < std::max(y1, y0 + 1); ++py)
        for (int px = x0; px < std::max(x1, x0 + 1); ++px, ++n) {
          const std::uint32_t rgb = (*frame)[py * screen::kWidth + px];
          r += rgb >> 16 & 0xFF;
          g += rgb >> 8 & 0xFF;
          b += rgb & 0xFF;
        }
      icon[static_cast<std::size_t>(y) * size + x] = 0xFF000000u | (r / n) << 16 | (g / n) << 8 | b / n;
    }
  return icon;
}

}  // namespace app
