// The whole lesson under storms of keys: seeded random scripts of any bytes,
// bursts, and long runs of "a", "1" and "9" at any moment of whole runs. At
// every key read and every frame shown, what the learner sees and the state
// must keep the lesson's rules, and every frame shown must be the whole
// picture (nothing drawn outside its changed rectangle). A failure names its
// seed; the same seed always makes the same script, so the storm can be
// replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "app/host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"
#include "tests/shown_frames.h"

namespace {

using screen::Console;

// Gaps by the motion's step (screen::kStepChecks); a whole run is about 62
// million event checks.
constexpr std::uint64_t kStep = screen::kStepChecks;
constexpr std::uint64_t kRun = 62'000'000;

void storm(platform::headless::KeyScript& b, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto below = [&](std::uint64_t n) { return rng() % n; };
  const std::uint64_t horizon = (1 + below(3)) * kRun;
  const std::uint64_t gaps[] = {0, 1, 999, kStep / 3, kStep, 2 * kStep, 7 * kStep + 11};
  auto gap = [&] { return below(4) == 0 ? below(3 * kStep) : gaps[below(std::size(gaps))]; };
  auto run = [&](const std::string& key, std::uint64_t n) {
    std::uint64_t at = below(horizon);
    const std::uint64_t g = gap();
    for (std::uint64_t i = 0; i < n; ++i, at += g) b.at(at, key);
  };
  // Half the storms never type "1", so that they run until the script ends.
  const bool ones = below(2) == 0;
  auto key = [&](char k) { return std::string(1, k == '1' && !ones ? '2' : k); };
  const std::uint64_t events = 8 + below(50);
  for (std::uint64_t e = 0; e < events; ++e) {
    switch (below(12)) {
      case 0:
      case 1:
      case 2: run(key(static_cast<char>(below(256))), 1); break;
      case 3: {  // a burst of anything, the lesson's keys among them
        const std::string mix = "aA19\r ";
        std::uint64_t at = below(horizon);
        const std::uint64_t g = below(3) == 0 ? 0 : below(2000);
        for (std::uint64_t n = 2 + below(40); n > 0; --n, at += g)
          b.at(at, key(below(2) ? mix[below(mix.size())] : static_cast<char>(below(256))));
        break;
      }
      case 4:
      case 5: run(below(2) ? "a" : "A", 5 + below(300)); break;
      case 6:
      case 7: run("9", 1 + below(60)); break;
      case 8: run(key('1'), 1 + below(4) * below(30)); break;
      default: run("\r", 1 + below(3)); break;
    }
  }
}

// What the learner may see in the table's rows: readouts only, each in its
// seven-column slot at column 7 * n (n = 1 .. 10), time in colour 4 on row 0
// and area in colour 5 on row 2, one slot for each readout request counted.
std::string tableFault(const Console& c) {
  std::ostringstream out;
  const int shown = static_cast<int>(std::min(lesson::CN, 10.0f));
  for (int row = 0; row <= 2; ++row)
    for (int col = 0; col < screen::kColumns; ++col) {
      const screen::Cell& cell = c.cell(col, row);
      const bool inTable = row != 1 && col >= 7 && col <= 76;
      if (!inTable && cell.byte != ' ') out << "text at column " << col << " row " << row;
      if (!inTable && (cell.colour == 4 || cell.colour == 5))
        out << "readout colour at column " << col << " row " << row;
      if (inTable && cell.byte != ' ' && cell.colour != (row == 0 ? 4 : 5))
        out << "colour " << int(cell.colour) << " at column " << col << " row " << row;
    }
  auto slot = [&](int n, int row) {
    std::string s;
    for (int col = 7 * n; col < 7 * n + 7; ++col) s += static_cast<char>(c.cell(col, row).byte);
    return s;
  };
  double last = 0;
  for (int n = 1; n <= 10; ++n) {
    const std::string t = slot(n, 0), m = slot(n, 2);
    const bool blank = t == std::string(7, ' ') && m == std::string(7, ' ');
    if ((n <= shown) == blank) out << "slot " << n << " of " << shown << " readouts: [" << t << "][" << m << "]";
    if (blank) continue;
    // " ###.# ": time 0.1 .. 20.0 in steps of 0.1, area ten times it, rising.
    const double time = std::atof(t.c_str()), area = std::atof(m.c_str());
    if (t.front() != ' ' || t.back() != ' ' || t[4] != '.' || time <= last || time > 20.0 ||
        std::abs(area - 10 * time) > 1e-9 || time > (lesson::X2 - 60) / 20 + 1e-6)
      out << "readout " << n << ": [" << t << "][" << m << "] after " << last << " with Q at " << lesson::X2;
    last = time;
  }
  return out.str();
}

class Storm {
 public:
  struct Broken {};
  enum class End { One, OutOfKeys, Broken };

  // Runs the lesson from program start under seed's script.
  End run(std::uint64_t seed) {
    storm(script, seed);
    // The storm's keys arrive by the clock alone; every frame is checked.
    platform::headless::HeadlessBackend clock(script);
    testing_frames::ShownFrameCheck frames(*console, &clock);
    screen::Hooks hooks;
    hooks.onRead = [this](screen::Run& r, screen::KeyRead, bool) {
      started = true;
      check(r.console(), "key read");
    };
    hooks.onFrame = [this, &frames](const screen::Run& r, screen::ShownAt) {
      check(r.console(), "frame");
      if (!frames.fault().empty()) {
        fault = frames.fault();
        throw Broken{};
      }
    };
    try {
      if (app::runLesson(*console, frames, std::move(hooks)) == app::End::NoMoreInput) return End::OutOfKeys;
    } catch (const Broken&) {
      return End::Broken;
    }
    if (lesson::A_str != "1") fault = "ended on the key \"" + lesson::A_str + "\"";
    return End::One;
  }

  std::unique_ptr<Console> console = std::make_unique<Console>();
  platform::headless::KeyScript script;
  std::string fault;
  int maxReadouts = 0;
  int replays = 0;  // runs after the first

 private:
  void check(const Console& c, const char* when) {
    std::ostringstream out;
    if (lesson::CN < 0 || lesson::CN > 200 || lesson::CN != std::floor(lesson::CN)) out << "CN is " << lesson::CN;
    const float q = lesson::X2;
    const bool onTrack = q >= 60 && q <= 460 && std::fmod(q, 2.0f) == 0;
    if (!onTrack && (started || q != 0)) out << "Q at " << q;
    out << tableFault(c);
    maxReadouts = std::max(maxReadouts, static_cast<int>(std::min(lesson::CN, 10.0f)));
    if (q == 60 && lastQ > 60) ++replays;
    lastQ = q;
    if (out.str().empty()) return;
    fault = std::string(when) + " at check " + std::to_string(c.checks()) + ": " + out.str() + "\n" +
            c.gridText();
    throw Broken{};
  }
  bool started = false;
  float lastQ = 0;
};

// Seeds in blocks, one ctest case a block, so that the blocks run in parallel.
class Storms : public ::testing::TestWithParam<int> {};
constexpr int kSeedsPerBlock = 8;

TEST_P(Storms, KeepTheLessonsRules) {
  int ones = 0, outOfKeys = 0, fullTables = 0, replays = 0;
  for (int k = 0; k < kSeedsPerBlock; ++k) {
    const auto seed = static_cast<std::uint64_t>(GetParam() * kSeedsPerBlock + k);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Storm s;
    const Storm::End end = s.run(seed);
    ASSERT_TRUE(end != Storm::End::Broken) << s.fault;
    ASSERT_EQ(s.fault, "");
    ones += end == Storm::End::One;
    outOfKeys += end == Storm::End::OutOfKeys;
    fullTables += s.maxReadouts == 10;
    replays += s.replays > 0;
  }
  // The storms must reach the lesson's edges, not just pass by them.
  EXPECT_GT(ones, 0) << "no storm ended the program";
  EXPECT_GT(outOfKeys, 0) << "every storm ended the program";
  EXPECT_GT(fullTables, 0) << "no storm filled the table";
  EXPECT_GT(replays, 0) << "no storm went past the first run";
}

INSTANTIATE_TEST_SUITE_P(Seeds, Storms, ::testing::Range(0, 4));

}  // namespace
