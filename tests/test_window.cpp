// The window: first where the frame goes in a window and where a window
// opens, then the real program in a real X server (with and without a
// window manager), photographed and held against the headless frame of the
// same moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/title.h"
#include "lesson/lesson.h"
#include "platform/window/window.h"
#include "platform/window/window_format.h"
#include "platform/window/window_scale.h"
#include "screen/run.h"
#include "tests/lesson_run.h"
#include "tests/window_harness.h"

namespace {

using namespace testing_window;
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

// --- the headless lesson at the moments the window is photographed

struct Moments {
  screen::Console start;    // waiting for the first key
  screen::Console closing;  // the motion over, no readouts
  screen::Console prompt;   // asking whether to end
  screen::Console again;    // the start screen after "9"
};

Moments computeMoments() {
  using testing_lesson::LessonRun;
  Moments m;
  LessonRun run;
  auto step = [&](const char* keys, screen::Console& into, const char* what) {
    run.press(keys);
    if (run.untilWait() != LessonRun::State::Paused)
      throw std::runtime_error(std::string("headless: no ") + what);
    into = run.console();
  };
  step("", m.start, "start screen");
  step("\r", m.closing, "closing screen");
  step("\r", m.prompt, "quit prompt");
  step("9", m.again, "second start screen");
  if (m.prompt.rowText(5).find("終了しますか") == std::string::npos)
    throw std::runtime_error("headless: the prompt is not where it was:\n" + m.prompt.gridText());
  return m;
}

const Moments& moments() {
  static const std::unique_ptr<Moments> m = std::make_unique<Moments>(computeMoments());
  return *m;
}

// `base` with the readout ShowValues prints at the given step of the motion,
// in the given column of the table (1, the first, ... 10).
std::unique_ptr<Frame> withReadout(const screen::Console& base, int step, int column = 1) {
  auto copy = std::make_unique<screen::Console>(base);
  const lesson::SavedState saved;
  const screen::ActiveConsole active(*copy);
  lesson::X2 = 60.0f + 2.0f * static_cast<float>(step);
  lesson::CN = static_cast<float>(column - 1);
  lesson::ShowValues();
  return render(*copy);
}

constexpr int kSteps = 200;

// The step whose single readout makes `base` into `seen`, or 0.
int readoutStep(const screen::Console& base, const Frame& seen) {
  const auto plain = render(base);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::size_t row = i / screen::kWidth / screen::kCellHeight;
    if (seen[i] != (*plain)[i] && row != 0 && row != 2) return 0;  // readouts use rows 0 and 2 only
  }
  for (int k = 1; k <= kSteps; ++k)
    if (difference(seen, *withReadout(base, k)).empty()) return k;
  return 0;
}

// The step whose readout stands in the given column of the table seen, or
// 0. Only that column's cells are compared, so Q may be anywhere.
int readoutIn(const Frame& seen, int column) {
  constexpr int kCells = 7;  // a readout's width in the grid
  const int x0 = column * kCells * screen::kCellWidth, x1 = x0 + kCells * screen::kCellWidth;
  for (int k = 1; k <= kSteps; ++k) {
    const auto want = withReadout(moments().start, k, column);
    bool same = true;
    for (int row : {0, 2})
      for (int y = row * screen::kCellHeight; same && y < (row + 1) * screen::kCellHeight; ++y)
        for (int x = x0; same && x < x1; ++x)
          same = seen[static_cast<std::size_t>(y) * screen::kWidth + x] ==
                 (*want)[static_cast<std::size_t>(y) * screen::kWidth + x];
    if (same) return k;
  }
  return 0;
}

// The table as a spreadsheet takes it: its two labels (drawn beside the
// grid), then each readout of the time row (0) and the area row (2) of the
// grid, a line each.
std::string tableOfGrid(const screen::Console& console) {
  auto words = [&](int row) {
    std::vector<std::string> out;
    std::istringstream in(console.rowText(row));
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  };
  const auto time = words(0), area = words(2);
  std::string text = "時間\t面積\n";
  for (std::size_t i = 0; i < std::min(time.size(), area.size()); ++i) text += time[i] + "\t" + area[i] + "\n";
  return text;
}

// A console of `base` with the readouts of the given steps, column by column.
std::unique_ptr<screen::Console> withReadouts(const screen::Console& base, const std::vector<int>& steps) {
  auto copy = std::make_unique<screen::Console>(base);
  const lesson::SavedState saved;
  const screen::ActiveConsole active(*copy);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    lesson::X2 = 60.0f + 2.0f * static_cast<float>(steps[i]);
    lesson::CN = static_cast<float>(i);
    lesson::ShowValues();
  }
  return copy;
}

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
std::string pictureName(const std::string& moment) {
  std::string name = testName() + "-" + moment;
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

#define ASSERT_SHOWS(window, frame, timeout, moment)                                   \
  do {                                                                                 \
    std::string seen_;                                                                 \
    ASSERT_TRUE((window).waitForFrame((frame), (timeout), seen_, pictureName(moment))) \
        << "the window does not show " << (moment) << ": " << seen_;                   \
  } while (0)

// Into the motion: Enter, then Q leaves its start.
void startMotion(LessonWindow& w, const Frame& startFrame) {
  w.key({"Return"});
  std::string seen;
  ASSERT_TRUE(w.waitFor([&](const Shot&, const Frame& f) { return !difference(f, startFrame).empty(); },
                        10s, seen, pictureName("motion")))
      << "the motion does not start: " << seen;
}

// Through the 20-second motion to the closing screen, which waits for a key.
void reachClosing(LessonWindow& w, const Frame& startFrame) {
  startMotion(w, startFrame);
  std::this_thread::sleep_for(15s);  // most of the motion: no need to photograph it
  ASSERT_SHOWS(w, *render(moments().closing), 90s, "the closing screen");
}

// Then Enter: the quit prompt.
void reachPrompt(LessonWindow& w, const Frame& startFrame) {
  reachClosing(w, startFrame);
  if (::testing::Test::HasFatalFailure()) return;
  w.key({"Return"});
  ASSERT_SHOWS(w, *render(moments().prompt), 10s, "the quit prompt");
}

std::string ended(Child& c, const std::optional<Exit>& e) {
  return (e ? e->describe() : std::string("still running")) + "; stderr: " + c.err();
}

// --- the real program

struct Environment {
  const char* name;
  std::vector<std::string> set;
  const char* names;  // what the line must name
};
void PrintTo(const Environment& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public ::testing::TestWithParam<Environment> {};

TEST_P(NoDisplay, SaysSoInOneLineAndFails) {
  Child lesson(
      {LESSON_BINARY},
      lessonEnv(Child::Options{GetParam().set, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, -1}));
  const std::optional<Exit> e = lesson.wait(20s);
  ASSERT_TRUE(e) << "the program waits without a display";
  EXPECT_FALSE(e->signalled) << e->describe();
  EXPECT_EQ(e->code, 1);
  const std::string err = lesson.err();
  ASSERT_FALSE(err.empty()) << "the program fails without saying why";
  EXPECT_EQ(err.rfind("triangle-lesson: cannot open a window: ", 0), 0u) << err;
  EXPECT_NE(err.find(GetParam().names), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n') << err;
  EXPECT_EQ(lesson.out(), "");
}

// The drivers that show nothing are refused even with a display at hand.
INSTANTIATE_TEST_SUITE_P(
    Window, NoDisplay,
    ::testing::Values(Environment{"NoDisplayNamed", {}, "DISPLAY"},
                      Environment{"NoServerOnTheDisplay", {"DISPLAY=:65000"}, "\":65000\""},
                      Environment{"DummyDriver", {"SDL_VIDEODRIVER=dummy", "DISPLAY=:65000"}, "\"dummy\""},
                      Environment{"OffscreenDriver", {"SDL_VIDEODRIVER=offscreen", "DISPLAY=:65000"},
                                  "\"offscreen\""}),
    caseName<Environment>);

// --- where the window opens and what it shows

// A file of cases shared with the page's tests: its rows of numbers, split
// at tabs or spaces, with the comments (#) and empty lines left out.
std::vector<std::vector<std::string>> caseRows(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "no cases at " << path;
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    auto& row = rows.emplace_back();
    for (std::string w; words >> w;) row.push_back(w);
  }
  return rows;
}

// The frame's box in a window, as the page's picture has it in its stage
// (tests/picture_fit/cases.tsv, which the page's check reads too).
TEST(Window, FitsTheFrameAsThePageDoes) {
  const auto rows = caseRows(FIT_CASES);
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    std::array<int, 7> n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = std::stoi(row[i]);
    const platform::window::FrameFit got = platform::window::fitFrame(n[0], n[1]);
    EXPECT_EQ(got.scale, n[2]) << n[0] << "x" << n[1];
    EXPECT_EQ(got.at, (screen::Rect{n[3], n[4], n[5], n[6]}))
        << n[0] << "x" << n[1] << ": " << got.at.x << "," << got.at.y << " " << got.at.w << "x" << got.at.h;
  }
}

// Scaling by area as the page's painter does (tests/area_scale/cases.txt,
// which the page's check reads too): each case's frame scaled whole, then
// only what each change reaches scaled again.
TEST(Window, ScalesByAreaAsThePageDoes) {
  using screen::kWidth;
  const auto rows = caseRows(AREA_CASES);
  ASSERT_FALSE(rows.empty());
  auto frame = std::make_unique<Frame>();
  auto hex = [](const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); };
  auto check = [&](const std::string& name, const std::vector<std::vector<std::string>>& lines) {
    SCOPED_TRACE(name);
    std::optional<platform::window::AreaScale> scale;
    std::vector<std::uint32_t> shown;
    screen::Rect touched;
    for (const auto& l : lines) {
      if (l[0] == "scale") {
        scale.emplace(std::stoi(l[1]), std::stoi(l[2]));
        shown.assign(static_cast<std::size_t>(scale->width()) * scale->height(), 0);
      } else if (l[0] == "frame") {
        ASSERT_TRUE(scale);
        frame->fill(hex(l[1]));
        for (int v = 0; v < scale->height(); ++v)
          scale->row(*frame, v, 0, scale->width(), &shown[static_cast<std::size_t>(v) * scale->width()]);
      } else if (l[0] == "change") {
        ASSERT_TRUE(scale);
        const screen::Rect c{std::stoi(l[1]), std::stoi(l[2]), std::stoi(l[3]), std::stoi(l[4])};
        for (int y = c.y; y < c.bottom(); ++y)
          for (int x = c.x; x < c.right(); ++x) (*frame)[static_cast<std::size_t>(y) * kWidth + x] = hex(l[5]);
        touched = scale->touched(c);
        for (int v = touched.y; v < touched.bottom(); ++v)
          scale->row(*frame, v, touched.x, touched.right(),
                     &shown[static_cast<std::size_t>(v) * scale->width() + touched.x]);
      } else if (l[0] == "touched") {
        EXPECT_EQ(touched, (screen::Rect{std::stoi(l[1]), std::stoi(l[2]), std::stoi(l[3]), std::stoi(l[4])}))
            << touched.x << "," << touched.y << " " << touched.w << "x" << touched.h;
      } else if (l[0] == "pixel") {
        ASSERT_TRUE(scale);
        const int u = std::stoi(l[1]), v = std::stoi(l[2]);
        EXPECT_EQ(shown[static_cast<std::size_t>(v) * scale->width() + u], hex(l[3]))
            << "(" << u << ", " << v << ") is " << std::hex << shown[static_cast<std::size_t>(v) * scale->width() + u];
      } else {
        ADD_FAILURE() << "no such line: " << l[0];
      }
    }
  };
  std::string name;
  std::vector<std::vector<std::string>> lines;
  for (const auto& row : rows) {
    if (row[0] != "case") {
      lines.push_back(row);
      continue;
    }
    if (!lines.empty()) check(name, lines);
    name.clear();
    for (std::size_t i = 1; i < row.size(); ++i) name += (i > 1 ? " " : "") + row[i];
    lines.clear();
  }
  ASSERT_FALSE(lines.empty());
  check(name, lines);
}

// Scaling only the pixels a change reaches leaves the picture as scaling
// the whole new frame would, at each fraction and for changes at any edge.
TEST(Window, ScalingWhatAChangeReachesEqualsScalingTheWholeFrame) {
  using screen::kHeight;
  using screen::kWidth;
  auto before = std::make_unique<Frame>(), after = std::make_unique<Frame>();
  std::uint32_t seed = 1;
  for (std::uint32_t& p : *before) p = (seed = seed * 1103515245u + 12345u) >> 8 & 0xFFFFFF;
  for (const auto& [w, h] : {std::pair{960, 600}, {1024, 640}, {1120, 700}, {1228, 768}, {1536, 960}}) {
    const platform::window::AreaScale scale(w, h);
    for (const screen::Rect& change : {screen::Rect{0, 0, 1, 1}, screen::Rect{5, 7, 3, 2}, screen::Rect{101, 33, 57, 91},
                                       screen::Rect{639, 399, 1, 1}, screen::Rect{320, 0, 1, 400}}) {
      *after = *before;
      for (int y = change.y; y < change.bottom(); ++y)
        for (int x = change.x; x < change.right(); ++x) (*after)[static_cast<std::size_t>(y) * kWidth + x] ^= 0xFFFFFF;
      std::vector<std::uint32_t> shown(static_cast<std::size_t>(w) * h), whole(shown.size());
      for (int v = 0; v < h; ++v) {
        scale.row(*before, v, 0, w, &shown[static_cast<std::size_t>(v) * w]);
        scale.row(*after, v, 0, w, &whole[static_cast<std::size_t>(v) * w]);
      }
      const screen::Rect box = scale.touched(change);
      for (int v = box.y; v < box.bottom(); ++v)
        scale.row(*after, v, box.x, box.right(), &shown[static_cast<std::size_t>(v) * w + box.x]);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < shown.size(); ++i) wrong += shown[i] != whole[i];
      EXPECT_EQ(wrong, 0u) << w << "x" << h << ", a change of " << change.w << "x" << change.h << " at ("
                           << change.x << "," << change.y << ")";
      EXPECT_LE(box.w * box.h, (change.w * w / kWidth + 2) * (change.h * h / kHeight + 2)) << "more than it reaches";
    }
    // A sliver, as a figure's slanted edge changes: each row's changed
    // columns reach only their own window pixels.
    *after = *before;
    std::array<std::pair<int, int>, kHeight> spans{};
    for (int y = 100; y < 300; ++y) {
      const int x = 50 + y * 3 / 2, n = 1 + y % 3;
      for (int k = 0; k < n; ++k) (*after)[static_cast<std::size_t>(y) * kWidth + x + k] ^= 0x808080;
      spans[static_cast<std::size_t>(y)] = {x, x + n};
    }
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(w) * h), whole(shown.size());
    long redrawn = 0;
    for (int v = 0; v < h; ++v) {
      scale.row(*before, v, 0, w, &shown[static_cast<std::size_t>(v) * w]);
      scale.row(*after, v, 0, w, &whole[static_cast<std::size_t>(v) * w]);
      const auto [u0, u1] = scale.reached(v, spans);
      if (u0 < u1) scale.row(*after, v, u0, u1, &shown[static_cast<std::size_t>(v) * w + u0]);
      redrawn += u1 - u0;
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) wrong += shown[i] != whole[i];
    EXPECT_EQ(wrong, 0u) << w << "x" << h << ", a sliver";
    EXPECT_LT(redrawn, 6L * h) << "more than the sliver reaches";
  }
}

// Colours written in each of the surface formats a screen may have read
// back, by SDL's own reading of the format, as SDL maps them there: a pixel
// at a time, in blocks of a whole scale, and in a row sampled by a fraction
// (every pixel size, both byte orders of three bytes, a palette). On a
// screen of colour maps each channel goes to the nearest of 00, 55, AA, FF.
TEST(Window, WritesEveryColourInTheSurfacesOwnFormat) {
  using platform::window::PixelWriter;
  const std::vector<std::uint32_t> colours = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456,
                                              0xFEDCBA, 0x808080, 0x2A2A2A, 0x2B2B2B, 0x7F80D4, 0xD5A9AA};
  const int n = static_cast<int>(colours.size()), blockScale = 3, w = 960, h = 600;
  auto frame = std::make_unique<Frame>();
  std::uint32_t seed = 7;
  for (std::uint32_t& p : *frame) p = (seed = seed * 1103515245u + 12345u) >> 8 & 0xFFFFFF;
  const platform::window::AreaScale sampler(w, h);
  std::vector<std::uint32_t> sampled(static_cast<std::size_t>(w));
  sampler.row(*frame, 5, 0, w, sampled.data());

  // What SDL reads back from each row, as 0xRRGGBB.
  auto readBack = [&](SDL_Surface* surface, int y) {
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    EXPECT_NE(argb, nullptr) << SDL_GetError();
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    if (!argb) return row;
    std::memcpy(row.data(), static_cast<std::uint8_t*>(argb->pixels) + static_cast<std::ptrdiff_t>(y) * argb->pitch,
                row.size() * 4);
    SDL_FreeSurface(argb);
    for (std::uint32_t& p : row) p &= 0xFFFFFF;
    return row;
  };
  struct Case {
    Uint32 format;
    bool colourMapped;
  };
  for (const Case& c : {Case{SDL_PIXELFORMAT_RGB332, false}, Case{SDL_PIXELFORMAT_RGB555, false},
                        Case{SDL_PIXELFORMAT_RGB565, false}, Case{SDL_PIXELFORMAT_BGR565, false},
                        Case{SDL_PIXELFORMAT_RGB24, false}, Case{SDL_PIXELFORMAT_BGR24, false},
                        Case{SDL_PIXELFORMAT_RGB888, false}, Case{SDL_PIXELFORMAT_BGR888, false},
                        Case{SDL_PIXELFORMAT_ARGB2101010, false}, Case{SDL_PIXELFORMAT_INDEX8, false},
                        Case{SDL_PIXELFORMAT_INDEX8, true}}) {
    SCOPED_TRACE(std::string(SDL_GetPixelFormatName(c.format)) + (c.colourMapped ? ", colour-mapped" : ""));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, 3, SDL_BITSPERPIXEL(c.format), c.format);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    // A palette of the 64 colours of channels 00, 55, AA, FF; the colour
    // map's pixel for each is its place there.
    if (c.format == SDL_PIXELFORMAT_INDEX8) {
      std::array<SDL_Color, 64> levels{};
      for (int i = 0; i < 64; ++i)
        levels[static_cast<std::size_t>(i)] = SDL_Color{static_cast<Uint8>((i >> 4) * 0x55),
                                                        static_cast<Uint8>((i >> 2 & 3) * 0x55),
                                                        static_cast<Uint8>((i & 3) * 0x55), 255};
      SDL_SetPaletteColors(surface->format->palette, levels.data(), 0, 64);
    }
    PixelWriter writer;
    if (c.colourMapped)
      writer.use(surface->format, [](std::uint32_t rgb) {
        return (rgb >> 16) / 0x55 << 4 | (rgb >> 8 & 0xFF) / 0x55 << 2 | (rgb & 0xFF) / 0x55;
      });
    else
      writer.use(surface->format);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    for (int x = 0; x < n; ++x) writer.put(pixels + x * writer.bytes(), writer.pixelOf(colours[static_cast<std::size_t>(x)]));
    std::memcpy(pixels + surface->pitch, writer.blocks(colours.data(), n, blockScale),
                static_cast<std::size_t>(n * blockScale * writer.bytes()));
    writer.sampledRow(sampler, *frame, 5, 0, w, pixels + 2 * surface->pitch);

    // What SDL itself writes for 0xRRGGBB in the format; on a colour-mapped
    // screen, the map's pixel of the nearest of its colours.
    auto want = [&](std::uint32_t rgb) -> Uint32 {
      if (!c.colourMapped) return SDL_MapRGB(surface->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
      Uint32 index = 0;
      for (int shift : {16, 8, 0}) {
        const int v = static_cast<int>(rgb >> shift & 0xFF);
        int best = 0;
        for (int level : {1, 2, 3})
          if (std::abs(level * 0x55 - v) < std::abs(best * 0x55 - v)) best = level;
        index = index << 2 | static_cast<Uint32>(best);
      }
      return index;
    };
    SDL_Surface* reference = SDL_CreateRGBSurfaceWithFormat(0, w, 3, SDL_BITSPERPIXEL(c.format), c.format);
    ASSERT_NE(reference, nullptr) << SDL_GetError();
    if (surface->format->palette) SDL_SetSurfacePalette(reference, surface->format->palette);
    auto fill = [&](int x, int y, std::uint32_t rgb) {
      const SDL_Rect one{x, y, 1, 1};
      SDL_FillRect(reference, &one, want(rgb));
    };
    for (int x = 0; x < n; ++x) {
      fill(x, 0, colours[static_cast<std::size_t>(x)]);
      for (int k = 0; k < blockScale; ++k) fill(x * blockScale + k, 1, colours[static_cast<std::size_t>(x)]);
    }
    for (int u = 0; u < w; ++u) fill(u, 2, sampled[static_cast<std::size_t>(u)]);
    const char* what[] = {"a pixel at a time", "in blocks", "the sampled row"};
    for (int y = 0; y < 3; ++y) {
      const std::vector<std::uint32_t> got = readBack(surface, y), expected = readBack(reference, y);
      const int used = y == 0 ? n : y == 1 ? n * blockScale : w;
      int wrong = 0, first = -1;
      for (int x = 0; x < used; ++x)
        if (got[static_cast<std::size_t>(x)] != expected[static_cast<std::size_t>(x)] && wrong++ == 0) first = x;
      EXPECT_EQ(wrong, 0) << what[y] << ": the first wrong at " << first << ", " << std::hex
                          << (first >= 0 ? got[static_cast<std::size_t>(first)] : 0) << " for "
                          << (first >= 0 ? expected[static_cast<std::size_t>(first)] : 0);
    }
    SDL_FreeSurface(reference);
    SDL_FreeSurface(surface);
  }
}

// The full screen's rule in the room the decorations leave: a whole scale
// where it gives at least 90 % of the largest box, else that box.
TEST(Window, OpensWhereItAndItsDecorationsFitTheUsableArea) {
  const platform::window::Decorations openbox{1, 1, 20, 5}, none{};
  struct Case {
    screen::Rect usable;
    platform::window::Decorations around;
    screen::Rect window;
  };
  for (const Case& c : {
           Case{{0, 0, 1280, 800}, none, {0, 0, 1280, 800}},
           Case{{0, 0, 1280, 800}, openbox, {19, 0, 1240, 775}},     // 2x would run off the screen
           Case{{0, 0, 1282, 825}, openbox, {0, 0, 1280, 800}},      // 2x just fits
           Case{{0, 0, 1281, 825}, openbox, {3, 2, 1272, 795}},      // a pixel short of 2x: whole steps of 8 x 5
           Case{{0, 0, 1300, 850}, openbox, {9, 12, 1280, 800}},     // 2x is 98 % of the box
           Case{{0, 0, 640, 400}, openbox, {19, 0, 600, 375}},       // not even 1x: shrunk
           Case{{0, 30, 1920, 1170}, openbox, {43, 30, 1832, 1145}},  // below a panel
           Case{{0, 0, 1366, 736}, openbox, {114, 0, 1136, 710}},    // a laptop above its panel
           Case{{0, 0, 1024, 768}, openbox, {3, 54, 1016, 635}},     // full width in whole steps, rows to match
       }) {
    const screen::Rect got = platform::window::firstWindow(c.usable, c.around);
    EXPECT_EQ(got, c.window) << c.usable.w << "x" << c.usable.h << " from (" << c.usable.x << ","
                             << c.usable.y << ") with " << c.around.top << " above: (" << got.x << ","
                             << got.y << ") " << got.w << "x" << got.h;
  }
}

// A screen for the program, with or without a window manager.
struct Screen {
  const char* name;
  int width, height;
  bool windowManager;
  XServer::Setup setup() const { return {width, height, windowManager}; }
};

// The program started on the case's screen, and the start screen it is to show.
template <class Case>
class OnScreen : public ::testing::TestWithParam<Case> {
 protected:
  const std::unique_ptr<Frame> start = render(moments().start);
  XServer x{this->GetParam().setup()};
  LessonWindow w{x};
  std::string seen;
};

// A window's first picture at `scale`: a whole scale; 0: the largest box of
// the frame's shape (to a pixel of rounding) at no whole scale; -1: shrunk.
std::function<bool(const Shot&)> opensAt(int scale) {
  return [scale](const Shot& s) {
    if (scale > 0) return s.width == screen::kWidth * scale && s.height == screen::kHeight * scale;
    if (scale < 0) return s.width < screen::kWidth && s.height < screen::kHeight;
    return s.width > screen::kWidth && s.width % screen::kWidth != 0 &&
           std::abs(s.width * screen::kHeight - s.height * screen::kWidth) < screen::kWidth;
  };
}
std::string scaleName(int scale) {
  return scale > 0 ? std::to_string(scale) + "x" : scale == 0 ? "a fraction" : "less than 1x";
}

struct Desktop : Screen {
  // The largest whole scale at which the window and its decorations fit,
  // where it gives at least 90 % of the largest box there; 0: that box, by
  // a fraction; -1: shrunk.
  int scale;
  int panel = 0;  // a panel's height along the screen's bottom
  XServer::Setup setup() const { return {width, height, windowManager, 24, false, panel}; }
};
void PrintTo(const Desktop& c, std::ostream* os) { *os << c.name; }

class StartScreen : public OnScreen<Desktop> {};

TEST_P(StartScreen, OpensAsLargeAsTheUsableAreaAllowsAndShowsTheHeadlessFrame) {
  const Desktop d = GetParam();
  ASSERT_TRUE(w.waitForPicture(*start, opensAt(d.scale), 20s, seen))
      << "the window does not show the start screen at " << scaleName(d.scale) << ": " << seen;
  EXPECT_EQ(w.title(), app::kTitle);

  // The window and its decorations, all on the screen above the panel.
  const screen::Rect inside = w.geometry();
  const platform::window::Decorations around = w.decorations();
  if (d.windowManager) {
    ASSERT_NE(around, platform::window::Decorations{}) << "the manager puts nothing around it";
  }
  const int usableHeight = d.height - d.panel;
  const screen::Rect outside{inside.x - around.left, inside.y - around.top,
                            inside.w + around.left + around.right, inside.h + around.top + around.bottom};
  EXPECT_TRUE(outside.x >= 0 && outside.y >= 0 && outside.x + outside.w <= d.width &&
              outside.y + outside.h <= usableHeight)
      << "the window with its decorations, " << outside.w << "x" << outside.h << " at (" << outside.x << ","
      << outside.y << "), runs off the " << d.width << "x" << usableHeight << " usable area";
  // By a fraction the box is in whole steps of 8 x 5: less than a step short.
  if (d.scale <= 0) {
    EXPECT_TRUE(outside.w > d.width - 8 || outside.h > usableHeight - 5)
        << "the window, " << inside.w << "x" << inside.h << ", is smaller than the usable area allows";
  }
  const std::string kept = keepShot(w.screenShot(), pictureName("opened"));
  std::printf("%s: opens at %dx%d (%.2fx), its decorations %dx%d at (%d,%d); %s\n", d.name, inside.w, inside.h,
              static_cast<double>(inside.w) / screen::kWidth, outside.w, outside.h, outside.x, outside.y, kept.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Window, StartScreen,
    ::testing::Values(Desktop{"Small", 1024, 768, false, 0}, Desktop{"Common", 1280, 1024, false, 2},
                      Desktop{"Large", 1920, 1200, false, 3}, Desktop{"Exactly1x", 640, 400, false, 1},
                      Desktop{"Exactly2x", 1280, 800, false, 2},
                      Desktop{"ManagedExactly1x", 640, 400, true, -1},
                      Desktop{"ManagedExactly2x", 1280, 800, true, 0},
                      Desktop{"ManagedExactly3x", 1920, 1200, true, 0},
                      Desktop{"ManagedRoomFor2x", 1300, 850, true, 2},
                      Desktop{"ManagedLaptopWithAPanel", 1366, 768, true, 0, 32},
                      Desktop{"ManagedWideWithAPanel", 1920, 1080, true, 0, 32},
                      Desktop{"ManagedProjectorWithAPanel", 1024, 768, true, 0, 32},
                      Desktop{"ManagedRoomFor2xWithAPanel", 1300, 880, true, 2, 30}),
    caseName<Desktop>);

enum class State { StartScreen, Motion, LateInTheMotion, WaitAfterTheMotion, QuitPrompt };
void PrintTo(State s, std::ostream* os) {
  static constexpr const char* kNames[] = {"StartScreen", "Motion", "LateInTheMotion", "WaitAfterTheMotion",
                                           "QuitPrompt"};
  *os << kNames[static_cast<int>(s)];
}
enum class Way { Sigterm, CloseButton, TypeOne };

struct Ending {
  const char* name;
  State state;
  Way way;
};
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class Ends : public ::testing::TestWithParam<Ending> {};

TEST_P(Ends, WithStatusZeroFromEveryState) {
  const Ending c = GetParam();
  const auto start = render(moments().start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");
  switch (c.state) {
    case State::StartScreen: break;
    case State::Motion: startMotion(w, *start); break;
    case State::LateInTheMotion:
      startMotion(w, *start);
      std::this_thread::sleep_for(17s);
      break;
    case State::WaitAfterTheMotion: reachClosing(w, *start); break;
    case State::QuitPrompt: reachPrompt(w, *start); break;
  }
  if (::testing::Test::HasFatalFailure()) return;

  const auto asked = std::chrono::steady_clock::now();
  switch (c.way) {
    case Way::Sigterm: w.process().signal(SIGTERM); break;
    case Way::CloseButton: w.askToClose(); break;
    case Way::TypeOne: w.type("1"); break;
  }
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "the program does not end";
  // How long the ending took goes to the log (and the note), not to a verdict.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  RecordProperty("ended_after_ms", static_cast<int>(took.count()));
  std::printf("%s: ended %lld ms after it was asked\n", c.name, static_cast<long long>(took.count()));
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_EQ(e->code, 0) << ended(w.process(), e);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Ends,
    ::testing::Values(Ending{"SigtermAtTheStartScreen", State::StartScreen, Way::Sigterm},
                      Ending{"SigtermDuringTheMotion", State::Motion, Way::Sigterm},
                      Ending{"SigtermLateInTheMotion", State::LateInTheMotion, Way::Sigterm},
                      Ending{"SigtermAtTheWaitAfterTheMotion", State::WaitAfterTheMotion, Way::Sigterm},
                      Ending{"SigtermAtTheQuitPrompt", State::QuitPrompt, Way::Sigterm},
                      Ending{"CloseAtTheStartScreen", State::StartScreen, Way::CloseButton},
                      Ending{"CloseDuringTheMotion", State::Motion, Way::CloseButton},
                      Ending{"CloseLateInTheMotion", State::LateInTheMotion, Way::CloseButton},
                      Ending{"CloseAtTheWaitAfterTheMotion", State::WaitAfterTheMotion, Way::CloseButton},
                      Ending{"CloseAtTheQuitPrompt", State::QuitPrompt, Way::CloseButton},
                      Ending{"OneAtTheQuitPrompt", State::QuitPrompt, Way::TypeOne}),
    caseName<Ending>);

class DisplayLost : public ::testing::TestWithParam<State> {};

TEST_P(DisplayLost, EndsTheProgramAndSaysWhy) {
  const auto start = render(moments().start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");
  if (GetParam() == State::Motion) startMotion(w, *start);
  if (::testing::Test::HasFatalFailure()) return;
  x.stop();
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "the program hangs on a lost display";
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_NE(e->code, 0) << "a lost display is no ending the learner chose";
  EXPECT_NE(w.process().err(), "") << "the program ends without saying why";
}

INSTANTIATE_TEST_SUITE_P(Window, DisplayLost, ::testing::Values(State::StartScreen, State::Motion),
                         [](const ::testing::TestParamInfo<State>& p) {
                           return p.param == State::StartScreen ? "AtTheStartScreen" : "DuringTheMotion";
                         });

// --- fullscreen and resizing, with and without a window manager

// Waits until the window is at `want`; "" then, else where it was.
std::string waitForPlace(LessonWindow& w, const screen::Rect& want, Ms timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  screen::Rect got;
  do {
    got = w.geometry();
    if (got == want) return {};
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::to_string(got.w) + "x" + std::to_string(got.h) + " at (" + std::to_string(got.x) + "," +
         std::to_string(got.y) + "), not " + std::to_string(want.w) + "x" + std::to_string(want.h) + " at (" +
         std::to_string(want.x) + "," + std::to_string(want.y) + ")";
}

std::function<bool(const Shot&)> sized(int width, int height) {
  return [=](const Shot& s) { return s.width == width && s.height == height; };
}

struct Setting : Screen {
  int pictureWidth;  // the picture's on the full screen
};
void PrintTo(const Setting& c, std::ostream* os) { *os << c.name; }

class Fullscreen : public OnScreen<Setting> {};

TEST_P(Fullscreen, ShowsTheWholeFrameAndComesBackWhereItWasAndNoKeyReachesTheLesson) {
  const Setting c = GetParam();
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot&) { return true; }, 20s, seen)) << seen;
  // A place of the user's own, to come back to.
  const std::string id = std::to_string(w.window());
  runTool({"xdotool", "windowsize", id, "700", "450"}, x.env());
  runTool({"xdotool", "windowmove", id, "37", "41"}, x.env());
  ASSERT_TRUE(w.waitForPicture(*start, sized(700, 450), 10s, seen)) << seen;
  std::this_thread::sleep_for(300ms);  // the move settles
  const screen::Rect before = w.geometry();

  for (const char* key : {"F11", "alt+Return"}) {
    SCOPED_TRACE(key);
    w.key({key});
    ASSERT_TRUE(w.waitForPicture(*start, sized(c.width, c.height), 10s, seen))
        << "the full screen does not show the frame between black bars: " << seen;
    const Shot full = w.shot();
    const Placed placed = placePicture(full, *start);
    EXPECT_LE(std::abs(placed.at.w - c.pictureWidth), 1) << "the picture is " << placed.at.w << " wide";
    if (key == std::string("F11")) keepShot(full, pictureName("full"));
    EXPECT_EQ(waitForPlace(w, screen::Rect{0, 0, c.width, c.height}, 5s), "");
    w.key({key});
    ASSERT_TRUE(w.waitForPicture(*start, sized(700, 450), 10s, seen))
        << "a second press does not bring the window back: " << seen;
    EXPECT_EQ(waitForPlace(w, before, 5s), "") << "the window does not come back where it was";
  }

  // Had a toggle reached the lesson as Enter, Q would be moving by now.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(pictureFault(w.shot(), *start), "") << "a fullscreen key reached the lesson";
  startMotion(w, *start);  // while Enter itself does
}

INSTANTIATE_TEST_SUITE_P(Window, Fullscreen,
                         ::testing::Values(Setting{"NoManager", 1400, 900, false, 1280},
                                           Setting{"NoManagerAt3x", 2000, 1300, false, 1920},
                                           Setting{"ManagedByAFraction", 1440, 1080, true, 1440},
                                           Setting{"ManagedOddScreen", 1400, 900, true, 1280},
                                           Setting{"ManagedLaptopScreen", 1366, 768, true, 1224}),
                         caseName<Setting>);

// A manager that died leaves its mark on the root window, naming a window
// that is gone: asking about it must not end the program, and fullscreen
// goes by hand.
TEST(Window, FullscreenByHandWhenTheManagerHasDied) {
  const auto start = render(moments().start);
  XServer x({1400, 900, true});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 20s, seen)) << seen;
  x.killManager();
  ASSERT_NE(runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, x.env()).find("window id"),
            std::string::npos)
      << "the dead manager left nothing behind; this is not the case to test";
  std::this_thread::sleep_for(300ms);  // the window back on the root
  // The keyboard's focus went with the manager.
  runTool({"xdotool", "windowfocus", std::to_string(w.window())}, x.env());
  const screen::Rect before = w.geometry();
  w.key({"F11"});
  ASSERT_TRUE(w.waitForPicture(*start, sized(1400, 900), 10s, seen))
      << "the full screen does not show the frame between black bars: " << seen;
  EXPECT_EQ(waitForPlace(w, screen::Rect{0, 0, 1400, 900}, 5s), "");
  w.key({"F11"});
  ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 10s, seen)) << seen;
  EXPECT_EQ(waitForPlace(w, before, 5s), "");
}

// Ten toggles between two readouts: the lesson's time between them (the
// readouts' difference) must be the wall time between the presses of A.
// A toggle that waits for the window manager stops Q for a tenth of a
// second or more each time, ten of them over a second.
class FullscreenCost : public ::testing::TestWithParam<Setting> {};

TEST_P(FullscreenCost, TenTogglesDuringTheMotionCostTheLessonNoTime) {
  using Clock = std::chrono::steady_clock;
  const Setting c = GetParam();
  const auto start = render(moments().start);
  XServer x({c.width, c.height, c.windowManager});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot&) { return true; }, 20s, seen)) << seen;
  // At a whole scale, where the readouts can be read back from a shot.
  runTool({"xdotool", "windowsize", std::to_string(w.window()), "1280", "800"}, x.env());
  ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 10s, seen)) << seen;
  const Shot windowed = w.shot();
  startMotion(w, *start);
  if (HasFatalFailure()) return;

  // When a key went: halfway through the tool's run.
  auto typeA = [&] {
    const auto before = Clock::now();
    w.type("a");
    return before + (Clock::now() - before) / 2;
  };
  const auto first = typeA();
  for (int i = 0; i < 10; ++i) {
    w.key({i % 2 == 0 ? "F11" : "alt+Return"});
    std::this_thread::sleep_for(150ms);
  }
  std::this_thread::sleep_for(300ms);
  const auto second = typeA();

  int k1 = 0, k2 = 0;
  ASSERT_TRUE(w.waitFor(
      [&](const Shot& s, const Frame& f) {
        return s.width == windowed.width && s.height == windowed.height && (k1 = readoutIn(f, 1)) > 0 &&
               (k2 = readoutIn(f, 2)) > 0;
      },
      10s, seen, pictureName("readouts")))
      << "no two readouts in the window as it was: " << seen;
  const double wall = std::chrono::duration<double>(second - first).count();
  const double lesson = (k2 - k1) / 10.0;
  RecordProperty("lost_ms", static_cast<int>((wall - lesson) * 1000));
  std::printf("%s: %.2f s between the presses, %.1f s between the readouts\n", c.name, wall, lesson);
  // A readout is to the step (0.1 s), a press's moment to a few hundredths;
  // ten waits of a tenth lose the lesson 0.7 s or more.
  EXPECT_LT(wall - lesson, 0.35) << "the toggles stopped the lesson";
  EXPECT_GT(wall - lesson, -0.35) << "the lesson raced ahead after the toggles";
}

INSTANTIATE_TEST_SUITE_P(Window, FullscreenCost,
                         ::testing::Values(Setting{"NoManager", 1400, 900, false, 2},
                                           Setting{"Managed", 1440, 1080, true, 2}),
                         caseName<Setting>);

struct Size {
  int w, h;
};

struct Resizing {
  const char* name;
  bool windowManager;
  std::vector<Size> sizes;  // one after another, all on the screen
};
void PrintTo(const Resizing& c, std::ostream* os) { *os << c.name; }

class Resized : public ::testing::TestWithParam<Resizing> {};

TEST_P(Resized, ShowsTheWholeFrameAtEverySize) {
  const Resizing c = GetParam();
  const auto start = render(moments().start);
  XServer x({1440, 1080, c.windowManager});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot&) { return true; }, 20s, seen)) << seen;
  const std::string id = std::to_string(w.window());
  for (const Size& size : c.sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    runTool({"xdotool", "windowsize", id, std::to_string(size.w), std::to_string(size.h)}, x.env());
    ASSERT_TRUE(w.waitForPicture(*start, sized(size.w, size.h), 10s, seen)) << seen;
  }
  // Q on its way in the last window, then a larger one: the picture follows.
  w.key({"Return"});
  std::this_thread::sleep_for(1s);
  runTool({"xdotool", "windowsize", id, "1280", "800"}, x.env());
  ASSERT_TRUE(w.waitFor(
      [&](const Shot& s, const Frame& f) {
        return s.width == 1280 && s.height == 800 && !difference(f, *start).empty();
      },
      10s, seen, pictureName("motion")))
      << "the window does not show the motion: " << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Window, Resized,
    ::testing::Values(Resizing{"NoManager",
                               false,
                               {{701, 333}, {1330, 830}, {320, 200}, {640, 400}, {700, 450}, {500, 420},
                                {960, 900}, {639, 399}, {701, 333}}},
                      Resizing{"Managed", true, {{1330, 830}, {640, 400}, {700, 450}}}),
    caseName<Resizing>);

// --- the picture at a fraction of a whole scale

// One window resized to each size: every window pixel wholly inside one
// frame pixel has its colour, every other lies between the colours it
// covers, and every upright line one frame pixel wide carries the same ink.
// Then the motion at one of them: only what changes is scaled anew, and
// the closing screen is whole.
TEST(Window, AtAFractionEachPixelIsItsFramePixelOrABlendAndEveryLineCarriesTheSameInk) {
  const auto start = render(moments().start);
  XServer x({2000, 1300, false});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot&) { return true; }, 20s, seen)) << seen;
  const std::string id = std::to_string(w.window());
  struct Fraction {
    int w, h;
    double scale;
  };
  for (const Fraction& size :
       {Fraction{960, 600, 1.5}, Fraction{1120, 700, 1.75}, Fraction{1536, 960, 2.4}, Fraction{1440, 900, 2.25},
        Fraction{1024, 640, 1.6}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    runTool({"xdotool", "windowsize", id, std::to_string(size.w), std::to_string(size.h)}, x.env());
    ASSERT_TRUE(w.waitForPicture(*start, sized(size.w, size.h), 10s, seen)) << seen;
    const Shot shot = w.shot();
    const Placed placed = placePicture(shot, *start);
    ASSERT_EQ(placed.fault, "");
    EXPECT_EQ(placed.at, (screen::Rect{0, 0, size.w, size.h}));
    int lines = 0;
    EXPECT_EQ(lineInkFault(shot, *start, placed.at, lines), "");
    EXPECT_GE(lines, 10) << "too few lines to tell";
    if (size.scale == 1.6) keepShot(shot, pictureName("start"));
  }
  w.key({"Return"});
  seen.clear();
  ASSERT_TRUE(w.waitForPicture(*render(moments().closing), sized(1024, 640), 90s, seen))
      << "the closing screen at 1.6: " << seen;
}

// A window the manager makes as large as the screen allows: a fraction.
TEST(Window, MaximisedByTheManagerShowsTheFrameByAFraction) {
  const auto start = render(moments().start);
  XServer x({1366, 768, true});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot&) { return true; }, 20s, seen)) << seen;
  // Made small first, so that the maximised size is the manager's doing.
  runTool({"xdotool", "windowsize", std::to_string(w.window()), "640", "400"}, x.env());
  ASSERT_TRUE(w.waitForPicture(*start, sized(640, 400), 10s, seen)) << seen;
  w.maximise();
  ASSERT_TRUE(w.waitForPicture(*start, [](const Shot& s) { return s.width > 1000; }, 10s, seen)) << seen;
  const Shot shot = w.shot();
  const Placed placed = placePicture(shot, *start);
  ASSERT_EQ(placed.fault, "");
  EXPECT_GT(placed.at.w, 1100) << "in a " << shot.width << "x" << shot.height << " window";
  EXPECT_NE(placed.at.w % screen::kWidth, 0) << "not a fraction";
  int lines = 0;
  EXPECT_EQ(lineInkFault(shot, *start, placed.at, lines), "");
}

// --- screens of every colour depth

struct Depth {
  const char* name;
  int depth;
};
void PrintTo(const Depth& c, std::ostream* os) { *os << c.name; }

class ColourDepth : public ::testing::TestWithParam<Depth> {};

// The colours as the screen holds them, every pixel in its place, at a
// whole scale and shrunk (the writes' sizes differ with the depth, and a
// write past the surface shows under AddressSanitizer).
TEST_P(ColourDepth, ShowsTheWholeFrameInTheScreensColoursAtScaleAndShrunk) {
  XServer x({1280, 800, false, GetParam().depth});
  LessonWindow w(x);
  std::string seen;
  const auto start = render(moments().start);
  // The window's bits of each channel, from its first picture.
  std::unique_ptr<Frame> want;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  Shot first;
  do {
    first = w.shot();
    want = inBits(*start, first.bits);
    if (pictureFault(first, *want).empty()) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(pictureFault(first, *want), "") << "with " << first.bits[0] << first.bits[1] << first.bits[2]
                                            << " bits of red, green, blue";
  EXPECT_EQ(first.width, 1280);
  runTool({"xdotool", "windowsize", std::to_string(w.window()), "500", "333"}, x.env());
  EXPECT_TRUE(w.waitForPicture(*want, sized(500, 333), 10s, seen)) << "shrunk: " << seen;
  w.process().signal(SIGTERM);
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, 0) << ended(w.process(), e);
}

INSTANTIATE_TEST_SUITE_P(Window, ColourDepth,
                         ::testing::Values(Depth{"Bits8", 8}, Depth{"Bits15", 15}, Depth{"Bits16", 16},
                                           Depth{"Bits24", 24}, Depth{"Bits30", 30}),
                         caseName<Depth>);

// --- a manager without the desktop's fullscreen protocol

// twm keeps its title bar over a window that covers the screen and puts a
// window back with its frame where the window itself was: the full screen
// leaves the manager, and the return puts the frame exactly back.
TEST(Window, FullscreenWithoutTheProtocolCoversTheScreenAndTenReturnsLeaveTheWindowWhereItWas) {
  const auto start = render(moments().start);
  XServer x({1400, 900, false, 24, true});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 20s, seen)) << seen;
  std::this_thread::sleep_for(300ms);  // the manager's placing settles
  const screen::Rect before = w.geometry();
  for (int trip = 1; trip <= 10; ++trip) {
    SCOPED_TRACE("round trip " + std::to_string(trip));
    w.key({trip % 2 ? "F11" : "alt+Return"});
    // The whole screen is the picture: no title bar over it.
    std::string fault;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      fault = pictureFault(w.screenShot(), *start);
      if (fault.empty()) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(fault, "") << "the screen is not the whole picture";
    w.key({trip % 2 ? "F11" : "alt+Return"});
    ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 10s, seen)) << seen;
    ASSERT_EQ(waitForPlace(w, before, 5s), "") << "the window does not come back where it was";
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pictureFault(w.shot(), *start), "") << "a fullscreen key reached the lesson";
  startMotion(w, *start);
}

// twm tells nothing of the frame it puts around a window, so the window
// first opens as if it had none: once the frame is there, the window is
// fitted so that all of the frame is on the screen, centred, by the full
// screen's rule in the room the frame leaves (shrunk where even 1x does not
// fit).
struct SmallScreen {
  const char* name;
  int width, height;
  int scale;      // as opensAt takes it
  bool refitted;  // the frame first runs off the screen, and the window is put where it fits
};
void PrintTo(const SmallScreen& c, std::ostream* os) { *os << c.name; }

class UnderTwm : public ::testing::TestWithParam<SmallScreen> {};

TEST_P(UnderTwm, TheWholeFrameIsOnTheScreen) {
  const SmallScreen c = GetParam();
  const auto start = render(moments().start);
  XServer x({c.width, c.height, false, 24, true});
  LessonWindow w(x);
  // Mapped, the window may still be on its way to where it fits.
  screen::Rect frame;
  auto onScreen = [&] {
    frame = w.frame();
    return frame.x >= 0 && frame.y >= 0 && frame.x + frame.w <= c.width && frame.y + frame.h <= c.height;
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!onScreen() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  const std::string where = std::to_string(frame.w) + "x" + std::to_string(frame.h) + " at (" +
                            std::to_string(frame.x) + "," + std::to_string(frame.y) + ")";
  ASSERT_TRUE(onScreen()) << "the frame, " << where << ", runs off the " << c.width << "x" << c.height
                          << " screen";
  ASSERT_NE(frame, w.geometry()) << "twm has put no frame around the window";
  if (c.refitted) {
    EXPECT_LE(std::abs(2 * frame.x + frame.w - c.width), 1) << "not centred across: " << where;
    EXPECT_LE(std::abs(2 * frame.y + frame.h - c.height), 1) << "not centred up and down: " << where;
  }
  // By a fraction the box is in whole steps of 8 x 5: less than a step short.
  if (c.scale <= 0) {
    EXPECT_TRUE(frame.w > c.width - 8 || frame.h > c.height - 5)
        << "the window's frame, " << where << ", is smaller than the screen allows";
  }
  std::string seen;
  EXPECT_TRUE(w.waitForPicture(*start, opensAt(c.scale), 10s, seen))
      << "the window does not show the start screen at " << scaleName(c.scale) << ": " << seen;
}

INSTANTIATE_TEST_SUITE_P(Window, UnderTwm,
                         ::testing::Values(SmallScreen{"Exactly1x", 640, 400, -1, true},
                                           SmallScreen{"Exactly2x", 1280, 800, 0, true},
                                           SmallScreen{"RoomFor2xOnceMoved", 1300, 850, 2, true},
                                           SmallScreen{"RoomFor2xWhereItOpens", 1400, 900, 2, false}),
                         caseName<SmallScreen>);

// --- the desktop's launch feedback

TEST(Window, EndsTheLaunchFeedbackWithItsFirstFrameAndNamesItsDesktopEntry) {
  const auto start = render(moments().start);
  XServer x({1280, 800});
  StartupWatch watch(x);
  const std::string id = "lesson-menu-1234_TIME5678";
  LessonWindow w(x, {"DESKTOP_STARTUP_ID=" + id});
  std::string seen;
  ASSERT_TRUE(w.waitForPicture(*start, sized(1280, 800), 20s, seen)) << seen;
  const auto shown = std::chrono::steady_clock::now();
  auto message = watch.first();
  while (!message && std::chrono::steady_clock::now() < shown + 1s) {
    std::this_thread::sleep_for(10ms);
    message = watch.first();
  }
  ASSERT_TRUE(message) << "no startup message within a second of the first frame";
  EXPECT_EQ(message->first, "remove: ID=\"" + id + "\"");
  const std::string window = std::to_string(w.window());
  EXPECT_NE(runTool({"xprop", "-id", window, "_NET_STARTUP_ID"}, x.env()).find("\"" + id + "\""), std::string::npos);
  const std::string entry = app::kAppId;
  EXPECT_NE(runTool({"xprop", "-id", window, "WM_CLASS"}, x.env()).find("\"" + entry + "\", \"" + entry + "\""),
            std::string::npos);
}


// --- Wayland without X

// Where `want` shows in a shot of the whole screen at `scale`, if it does.
std::optional<std::pair<int, int>> findFrame(const Shot& shot, const Frame& want, int scale) {
  const int w = screen::kWidth * scale, h = screen::kHeight * scale;
  auto at = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y) * shot.width + x]; };
  auto matches = [&](int left, int top, int step) {
    for (int fy = 0; fy < screen::kHeight; fy += step)
      for (int fx = 0; fx < screen::kWidth; fx += step)
        if (at(left + fx * scale, top + fy * scale) != want[static_cast<std::size_t>(fy) * screen::kWidth + fx])
          return false;
    return true;
  };
  for (int top = 0; top + h <= shot.height; ++top)
    for (int left = 0; left + w <= shot.width; ++left)
      if (matches(left, top, 37) && matches(left, top, 1)) return std::make_pair(left, top);
  return std::nullopt;
}

using Place = std::pair<int, int>;

// Where `want` shows by a fraction, as a w x h window, in a shot of the
// whole screen, if it does: a place where each frame pixel amid its own
// colour shows that colour at its middle, and then all of it is right.
std::optional<Place> findScaled(const Shot& shot, const Frame& want, int w, int h) {
  using screen::kHeight;
  using screen::kWidth;
  auto frameAt = [&](int x, int y) { return want[static_cast<std::size_t>(y) * kWidth + x]; };
  struct Mark {
    int u, v;
    std::uint32_t colour;
  };
  std::vector<Mark> marks, black;
  for (int fy = 1; fy + 1 < kHeight; ++fy)
    for (int fx = 1; fx + 1 < kWidth; ++fx) {
      const std::uint32_t c = frameAt(fx, fy);
      bool alike = true;
      for (int dy = -1; dy <= 1 && alike; ++dy)
        for (int dx = -1; dx <= 1 && alike; ++dx) alike = frameAt(fx + dx, fy + dy) == c;
      if (!alike) continue;
      const Mark m{(2 * fx + 1) * w / (2 * kWidth), (2 * fy + 1) * h / (2 * kHeight), c};
      (c == 0 ? black : marks).push_back(m);
    }
  for (std::size_t i = 0; i < black.size(); i += black.size() / 32 + 1) marks.push_back(black[i]);
  auto at = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y) * shot.width + x]; };
  for (int top = 0; top + h <= shot.height; ++top)
    for (int left = 0; left + w <= shot.width; ++left) {
      bool fits = true;
      for (std::size_t i = 0; i < marks.size() && fits; ++i) fits = at(left + marks[i].u, top + marks[i].v) == marks[i].colour;
      if (!fits) continue;
      Shot window;
      window.width = w;
      window.height = h;
      for (int y = top; y < top + h; ++y)
        window.pixels.insert(window.pixels.end(), shot.pixels.begin() + static_cast<std::ptrdiff_t>(y) * shot.width + left,
                             shot.pixels.begin() + static_cast<std::ptrdiff_t>(y) * shot.width + left + w);
      if (pictureFault(window, want).empty()) return Place{left, top};
    }
  return std::nullopt;
}

// Where `want` shows at `scale` on the screen, within `timeout` (at
// `place`, if given); nullopt when it does not, or the program ends.
std::optional<Place> showsOnScreen(const XServer& x, Child& lesson, const Frame& want, int scale, Ms timeout,
                                   std::optional<Place> place = {}) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    const auto at = findFrame(readXwd(runTool({"xwd", "-root", "-silent"}, x.env())), want, scale);
    if (at && (!place || at == place)) return at;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline && !lesson.wait(0ms));
  return std::nullopt;
}

// weston, nested in the X server, is the only desktop: the program opens
// its window there with DISPLAY unset, shows the lesson, goes fullscreen
// and back, and ends with "1" during the motion.
TEST(Window, OpensOnWaylandWithoutX) {
  if (std::system("command -v weston >/dev/null 2>&1") != 0) GTEST_SKIP() << "weston is not installed";
  const auto start = render(moments().start);
  XServer x({1920, 1200});
  // An output whose full screen is a whole 2x too (1280 is over 90 % of its
  // 1420 width).
  const Weston weston(x, 1420, 1150);

  // weston draws the pointer where it last was: on its panel, over no window.
  runTool({"xdotool", "mousemove", "900", "10"}, x.env());
  // The keyboard: weston's own window on X, and weston gives it to the
  // lesson's window when that first shows. No click: weston may not have
  // its pointer where X has it yet, and a click on its panel's corner opens
  // a terminal that takes the keys.
  const std::string output = runTool({"xdotool", "search", "--sync", "--class", "weston"}, x.env());
  const std::string outputWindow = output.substr(0, output.find('\n'));
  runTool({"xdotool", "windowfocus", outputWindow}, x.env());
  // Started as a launcher starts it, with an activation token weston has
  // no use for.
  Child::Options env = lessonEnv(weston.clientEnv());
  env.setEnv.push_back("XDG_ACTIVATION_TOKEN=lesson-menu-1_TIME2");
  Child lesson({LESSON_BINARY}, env);
  // Where the frame shows at 2x (at `place`, if given).
  auto showsAt = [&](const Frame& want, Ms timeout, std::optional<Place> place = {}) {
    return showsOnScreen(x, lesson, want, 2, timeout, place);
  };
  // The output has room for 2x, the shell's panel and all.
  const auto window = showsAt(*start, 20s);
  ASSERT_TRUE(window) << "no lesson on the Wayland desktop; " << ended(lesson, lesson.wait(0ms));
  // On a busy machine a key may come before weston has given the lesson
  // the keyboard, so F11 is tried again while no full screen shows (a lost
  // F11 toggles nothing, so trying again cannot toggle back).
  bool full = false;
  for (int attempt = 0; attempt < 3 && !full; ++attempt) {
    runTool({"xdotool", "windowfocus", outputWindow}, x.env());
    runTool({"xdotool", "key", "F11"}, x.env());
    full = showsAt(*start, 6s, Place{(1420 - 1280) / 2, (1150 - 800) / 2}).has_value();
  }
  if (!full) {
    const Shot shot = readXwd(runTool({"xwd", "-root", "-silent"}, x.env()));
    const auto at = findFrame(shot, *start, 2);
    FAIL() << "no full screen; the frame at 2x is "
           << (at ? "at (" + std::to_string(at->first) + "," + std::to_string(at->second) + ")" : "nowhere")
           << "; the screen: " << keepShot(shot, "OpensOnWaylandWithoutX-no-full");
  }
  runTool({"xdotool", "key", "F11"}, x.env());
  ASSERT_TRUE(showsAt(*start, 10s, window)) << "not back from the full screen";
  // Enter starts Q, and "1" during the motion ends the lesson.
  runTool({"xdotool", "key", "Return"}, x.env());
  std::this_thread::sleep_for(500ms);
  runTool({"xdotool", "key", "1"}, x.env());
  const std::optional<Exit> e = lesson.wait(10s);
  ASSERT_TRUE(e) << "Enter and 1 do not end the lesson";
  EXPECT_FALSE(e->signalled) << ended(lesson, e);
  EXPECT_EQ(e->code, 0) << ended(lesson, e);
}

// weston's panel takes the top of the output, and nothing tells the program
// so: on an output where 2x is the whole output's width, the window leaves
// room for a panel and a title bar at their usual sizes (1274 x 724 of
// 1290 x 820), and opens by a fraction in the largest box of whole steps
// there (1152 x 720), all of it on show below the panel.
TEST(Window, OnWaylandOpensAtAScaleThatLeavesRoomForThePanel) {
  if (std::system("command -v weston >/dev/null 2>&1") != 0) GTEST_SKIP() << "weston is not installed";
  const auto start = render(moments().start);
  XServer x({1920, 1200});
  const Weston weston(x, 1290, 820);
  runTool({"xdotool", "mousemove", "600", "10"}, x.env());
  Child lesson({LESSON_BINARY}, lessonEnv(weston.clientEnv()));
  std::optional<Place> at;
  Shot shot;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       !at && std::chrono::steady_clock::now() < deadline && !lesson.wait(0ms); std::this_thread::sleep_for(200ms)) {
    shot = readXwd(runTool({"xwd", "-root", "-silent"}, x.env()));
    at = findScaled(shot, *start, 1152, 720);
  }
  ASSERT_TRUE(at) << "the frame does not show by a fraction at 1152x720 on the output"
                  << (showsOnScreen(x, lesson, *start, 2, 0s) ? " (it shows at 2x)" : "") << "; "
                  << ended(lesson, lesson.wait(0ms)) << "; the screen: " << keepShot(shot, pictureName("screen"));
  EXPECT_TRUE(at->first + 1152 <= 1290 && at->second + 720 <= 820)
      << "the frame lies off the output, at (" << at->first << "," << at->second << ")";
  keepShot(shot, pictureName("opened"));
}

// A launcher's activation token goes to the compositor for the window's
// surface once the surface shows the first frame, and only then: some
// compositors drop an activation of a surface that shows nothing, and the
// launch feedback goes on. weston offers no activation; the watch between
// it and the program does.
TEST(Window, OnWaylandHandsTheLaunchersTokenOverWithTheFirstFrame) {
  if (std::system("command -v weston >/dev/null 2>&1") != 0) GTEST_SKIP() << "weston is not installed";
  const auto start = render(moments().start);
  XServer x({1920, 1200});
  // An output where the first size is 2x, the room for a panel and all.
  const Weston weston(x, 1420, 1150);
  ActivationWatch watch(weston.runtimeDir(), "lesson", "lesson-watched");
  runTool({"xdotool", "mousemove", "900", "10"}, x.env());
  const std::string token = "lesson-menu-4321_TIME8765";
  Child::Options env = lessonEnv(weston.clientEnv("lesson-watched"));
  env.setEnv.push_back("XDG_ACTIVATION_TOKEN=" + token);
  Child lesson({LESSON_BINARY}, env);
  ASSERT_TRUE(showsOnScreen(x, lesson, *start, 2, 20s))
      << "no lesson on the Wayland desktop; " << ended(lesson, lesson.wait(0ms));
  std::vector<ActivationWatch::Asked> asked = watch.asked();
  for (const auto shown = std::chrono::steady_clock::now();
       asked.empty() && std::chrono::steady_clock::now() < shown + 1s; asked = watch.asked())
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(asked.size(), 1u) << "the token is to be handed over once";
  EXPECT_EQ(asked[0].token, token);
  EXPECT_TRUE(asked[0].framed) << "the token went before the window showed a frame";
  // The lesson goes on as on any desktop.
  lesson.signal(SIGTERM);
  const std::optional<Exit> e = lesson.wait(10s);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, 0) << ended(lesson, e);
}

// One pass through everything a learner does: start, the motion with a
// readout, the closing screen, the prompt, "9" to start again, "1" to end.
TEST(Window, ALessonRunShowsTheHeadlessFramesOfEachMoment) {
  const Moments& m = moments();
  const auto start = render(m.start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");

  startMotion(w, *start);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(1s);
  w.type("a");
  std::this_thread::sleep_for(15s);
  int step = 0;
  std::string seen;
  ASSERT_TRUE(
      w.waitFor([&](const Shot&, const Frame& f) { return (step = readoutStep(m.closing, f)) > 0; }, 90s,
                seen, pictureName("closing")))
      << "the window does not show the closing screen with one readout: " << seen;
  EXPECT_GT(step, 1);  // typed a second into the motion, not at its first step
  EXPECT_LT(step, kSteps);

  // Ctrl+C puts the table on the clipboard and is no key for the lesson.
  w.key({"ctrl+c"});
  const std::string table = tableOfGrid(*withReadouts(m.closing, {step}));
  std::string clip;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       clip != table && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    try {
      clip = runTool({"xclip", "-o", "-selection", "clipboard"}, x.env(), 5s);
    } catch (const std::runtime_error&) {
      // nothing on the clipboard yet
    }
  }
  EXPECT_EQ(clip, table);
  EXPECT_EQ(readoutStep(m.closing, *frameOf(w.shot()).frame), step) << "Ctrl+C reached the lesson";

  w.key({"Return"});
  ASSERT_SHOWS(w, *withReadout(m.prompt, step), 10s, "the quit prompt");
  w.type("9");
  ASSERT_SHOWS(w, *render(m.again), 10s, "the second start screen");

  startMotion(w, *render(m.again));
  if (HasFatalFailure()) return;
  w.type("1");
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "\"1\" during the motion does not end the program";
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_EQ(e->code, 0) << ended(w.process(), e);
}

}  // namespace
