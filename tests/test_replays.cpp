// A thousand lesson runs in a row: Enter at each wait, "9" at each quit
// prompt. Every run must leave the screen and the state exactly as the
// first did: nothing piles up, drifts or leaks from one run to the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"

namespace {

using screen::Console;

// LESSON_REPLAY_RUNS=n runs n instead, to time the runs or to soak longer.
int runs() {
  const char* n = std::getenv("LESSON_REPLAY_RUNS");
  return n && std::atoi(n) > 1 ? std::atoi(n) : 1000;
}

std::string shown(float v) { return std::to_string(v); }
std::string shown(const std::string& s) { return '"' + s + '"'; }

// Everything a run could leave behind, apart from the clock.
struct Snapshot {
  Console::Plane plane;
  Console::Grid grid;
  int column, row, colour, printTop, printRows;
  std::size_t keysWaiting;
  lesson::State state;

  explicit Snapshot(const Console& c)
      : plane(c.plane()), grid(c.grid()), column(c.cursorColumn()), row(c.cursorRow()),
        colour(c.textColour()), printTop(c.printTop()), printRows(c.printRows()),
        keysWaiting(c.keysWaiting()), state(lesson::SaveState()) {}

  // What differs, or nothing.
  std::string diff(const Snapshot& o) const {
    std::string out;
    if (plane != o.plane) out += "plane ";
    if (grid != o.grid) out += "grid ";
    if (column != o.column || row != o.row) out += "cursor ";
    if (colour != o.colour) out += "text colour ";
    if (printTop != o.printTop || printRows != o.printRows) out += "print rows ";
    if (keysWaiting != o.keysWaiting) out += "keys ";
#define LESSON_DIFF(type, name) \
  if (state.name != o.state.name) out += #name " " + shown(state.name) + " (was " + shown(o.state.name) + ") ";
    LESSON_STATE(LESSON_DIFF)
#undef LESSON_DIFF
    return out;
  }
};

TEST(Replays, AThousandRunsLeaveScreenAndStateAsTheFirst) {
  const int kRuns = runs();
  auto console = std::make_unique<Console>();
  screen::Hooks hooks;

  // Each run waits three times: the start screen, the end of the motion and
  // the quit prompt (a poll that finds nothing, again and again).
  enum Phase { Start, End, Prompt };
  std::optional<Snapshot> first[3];
  int run = 1, phase = Start;
  std::string fault;
  hooks.onRead = [&](screen::Run& lesson, screen::KeyRead kind, bool) {
    if (kind != screen::KeyRead::Wait) return;
    Console& c = lesson.console();
    const Snapshot now(c);
    // The first start screen follows program start, not a quit prompt:
    // only its screen is held against the later ones. Every other moment is
    // held, screen and state, against its first showing.
    if (!first[phase] || (run == 2 && phase == Start)) {
      if (first[phase] && (now.plane != first[phase]->plane || now.grid != first[phase]->grid))
        fault += "start screen of run 2 differs from the first\n";
      first[phase] = now;
    } else if (const std::string d = now.diff(*first[phase]); !d.empty()) {
      fault += "run " + std::to_string(run) + " phase " + std::to_string(phase) + ": " + d + "\n";
    }
    if (phase == Prompt && run == kRuns) {
      c.type("1");
      return;
    }
    c.type(phase == Prompt ? "9" : "\r");
    if (phase == Prompt) ++run;
    phase = (phase + 1) % 3;
  };
  const bool ended = app::runHeadless(*console, {}, std::move(hooks)).end == app::End::Ended;
  EXPECT_TRUE(ended);
  EXPECT_EQ(run, kRuns) << "runs completed";
  EXPECT_EQ(fault, "");
}

}  // namespace
