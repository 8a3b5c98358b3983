// Any sequence of drawing services at any world coordinates (huge, negative,
// infinite, NaN) and any colour numbers, in any world. Each
// operation's pixels are held against its own rule: a line stays within a
// pixel and a half of the true segment and leaves no gap across the plane, a
// dot covers its disc and nothing beyond, a fill covers exactly the region
// it starts in, a symbol its glyph pixels; nothing touches the text grid.
// After each operation the frame shown is the whole picture: every pixel it
// changed lies inside its changed rectangle.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "screen/console.h"
#include "screen/services.h"
#include "tests/shown_frames.h"

namespace {

using screen::Console;
using screen::kHeight;
using screen::kWidth;

std::uint8_t ink(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

// World (x1, y1) - (x2, y2) spans the plane: x1 at column 0, x2 at column 639.
// A world of no width or height, or beyond number range, keeps the last one.
struct World {
  double x0 = 0, y0 = 0, sx = 1, sy = 1;
  void set(float x1, float y1, float x2, float y2) {
    const double w = double{x2} - x1, h = double{y2} - y1;
    if (!std::isfinite(w) || !std::isfinite(h) || w == 0 || h == 0) return;
    x0 = x1;
    y0 = y1;
    sx = (kWidth - 1) / w;
    sy = (kHeight - 1) / h;
  }
  double px(float x) const { return std::round((x - x0) * sx); }
  double py(float y) const { return std::round((y - y0) * sy); }
};

// Coordinates this small leave double precision enough for exact geometry.
constexpr double kExact = 1e9;

void checkLine(const Console::Plane& before, const Console& c, double ax, double ay, double bx,
               double by, std::uint8_t colour) {
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (c.plane()[i] != before[i]) FUZZ_CHECK(c.plane()[i] == colour, i % kWidth, i / kWidth);
  if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by))) return;
  if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > kExact) return;
  const long double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  auto distance = [&](long double x, long double y) {
    if (len2 == 0) return std::hypot(x - ax, y - ay);
    const long double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0L, 1.0L);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
  };
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (c.plane()[i] != before[i])
      FUZZ_CHECK(distance(i % kWidth, i / kWidth) <= 1.5L, i % kWidth, i / kWidth);
  // No gap: along its longer axis the line has a pixel near every position
  // it passes over inside the plane.
  const bool alongX = std::fabs(dx) >= std::fabs(dy);
  const int n = alongX ? kWidth : kHeight, m = alongX ? kHeight : kWidth;
  const long double a0 = alongX ? ax : ay, a1 = alongX ? bx : by;
  const long double b0 = alongX ? ay : ax, d = alongX ? dy : dx, e = alongX ? dx : dy;
  for (long long u = std::max<long long>(0, std::llround(std::ceil(std::min(a0, a1))));
       u <= std::min<long long>(n - 1, std::llround(std::floor(std::max(a0, a1)))); ++u) {
    const long double v = e == 0 ? b0 : b0 + (u - a0) * d / e;
    if (v < 1.5L || v > m - 2.5L) continue;
    bool found = false;
    for (long long w = std::llround(std::floor(v - 1.5L)); w <= std::llround(std::ceil(v + 1.5L)); ++w) {
      const int x = static_cast<int>(alongX ? u : w), y = static_cast<int>(alongX ? w : u);
      if (c.pixel(x, y) == colour) found = true;
    }
    FUZZ_CHECK(found, static_cast<long long>(u), std::llround(v));
  }
}

void checkDot(const Console::Plane& before, const Console& c, double cx, double cy, double r,
              std::uint8_t edge, std::uint8_t inside) {
  const bool any = std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r);
  const double slack = 1e-9;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t p = c.pixel(x, y);
      if (!any) {
        FUZZ_CHECK(p == before[y * kWidth + x], x, y);
        continue;
      }
      const double ddx = x - cx, ddy = y - cy, d = ddx * ddx + ddy * ddy;
      if (d <= r * r * (1 - slack)) FUZZ_CHECK(p == edge || p == inside, x, y);
      if (r >= 1 && d <= (r - 1) * (r - 1) * (1 - slack)) FUZZ_CHECK(p == inside, x, y);
      if (d > (r * r + r) * (1 + slack) + slack) FUZZ_CHECK(p == before[y * kWidth + x], x, y);
    }
}

// The 4-connected region of pixels not of the fill colour around the seed,
// found breadth first.
void checkPaint(const Console::Plane& before, const Console& c, double sx, double sy,
                std::uint8_t colour) {
  static std::vector<std::uint8_t> expected;
  static std::vector<int> queue;
  expected.assign(before.begin(), before.end());
  queue.clear();
  if (sx >= 0 && sy >= 0 && sx < kWidth && sy < kHeight) {
    queue.push_back(static_cast<int>(sy) * kWidth + static_cast<int>(sx));
    if (expected[queue[0]] == colour) queue.clear();
    else expected[queue[0]] = colour;
    for (std::size_t k = 0; k < queue.size(); ++k) {
      const int x = queue[k] % kWidth, y = queue[k] / kWidth;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : next) {
        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
        auto& p = expected[ny * kWidth + nx];
        if (p == colour) continue;
        p = colour;
        queue.push_back(ny * kWidth + nx);
      }
    }
  }
  for (int i = 0; i < kWidth * kHeight; ++i)
    FUZZ_CHECK(c.plane()[i] == expected[i], i % kWidth, i / kWidth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto console = std::make_unique<Console>();
  testing_frames::ShownFrameCheck shown(*console);
  auto run = std::make_unique<screen::Run>(*console, shown);
  screen::ActiveConsole active(*run);
  const Console::Grid grid = console->grid();
  World world;
  // Lines and dots cost a pass over the plane each to check; keep inputs short.
  for (int ops = 0; ops < 24 && in.remaining_bytes() > 0; ++ops) {
    const Console::Plane before = console->plane();
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const float x1 = fuzz::anyFloat(in), y1 = fuzz::anyFloat(in);
        const float x2 = fuzz::anyFloat(in), y2 = fuzz::anyFloat(in);
        PsWINDOW1(x1, y1, x2, y2);
        world.set(x1, y1, x2, y2);
        FUZZ_CHECK(console->plane() == before);
        break;
      }
      case 1: {
        const float x1 = fuzz::anyFloat(in), y1 = fuzz::anyFloat(in);
        const float x2 = fuzz::anyFloat(in), y2 = fuzz::anyFloat(in);
        const int colour = fuzz::anyInt(in, 0, 15);
        PsLINE(x1, y1, x2, y2, colour);
        checkLine(before, *console, world.px(x1), world.py(y1), world.px(x2), world.py(y2), ink(colour));
        break;
      }
      case 2: {
        const float x = fuzz::anyFloat(in), y = fuzz::anyFloat(in), r = fuzz::anyFloat(in);
        const int edge = fuzz::anyInt(in, 0, 15), inside = fuzz::anyInt(in, 0, 15);
        PsCIRCLE(x, y, r, edge, inside);
        checkDot(before, *console, world.px(x), world.py(y), std::fabs(double{r} * world.sx), ink(edge),
                 ink(inside));
        break;
      }
      case 3: {
        const float x = fuzz::anyFloat(in), y = fuzz::anyFloat(in);
        const int colour = fuzz::anyInt(in, 0, 15);
        PsPAINT(x, y, colour);
        checkPaint(before, *console, world.px(x), world.py(y), ink(colour));
        break;
      }
      case 4: {
        const float x = fuzz::anyFloat(in), y = fuzz::anyFloat(in);
        const int xScale = fuzz::anyInt(in, -1, 4), yScale = fuzz::anyInt(in, -1, 4);
        const int colour = fuzz::anyInt(in, 0, 15), drawMode = fuzz::anyInt(in, 0, 2);
        const std::string text = fuzz::anyText(in, 16);
        PsSYMBOL40(x, y, text, xScale, yScale, colour, drawMode);
        fuzz::checkSymbol(before, *console, world.px(x), world.py(y), text, xScale, yScale, colour,
                          drawMode);
        break;
      }
      default:
        PsCLS();
        for (auto p : console->plane()) FUZZ_CHECK(p == screen::kBackground);
        break;
    }
    FUZZ_CHECK(console->grid() == grid);
    run->flush();
    if (!shown.fault().empty()) fuzz::fail(shown.fault().c_str());
  }
  return 0;
}
