// A console at work on a backend: the pace keeps its time, takes its keys
// and says when a frame is due; the presenter shows it; the hooks look in.
// The console stays a plain value beside it. And the console (with its run,
// when it has one) that the services act on.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/pace.h"
#include "screen/presenter.h"

namespace screen {

class Run;

// Where tests and tools look in: after every key poll, at every wait for a
// key (before the pace waits; keys typed here end the wait), and at every
// frame shown.
struct Hooks {
  std::function<void(Run&, KeyRead, bool gotKey)> onRead;
  std::function<void(const Run&, ShownAt)> onFrame;
};

class Run final : private Paced {
 public:
  Run(Console& console, Backend& backend);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Console& console() { return console_; }
  const Console& console() const { return console_; }
  Pace& pace() { return pace_; }
  const Pace& pace() const { return pace_; }
  // What the screen said at the last frame shown.
  const ScreenSays& says() const { return presenter_.says(); }
  // The table whose text what the screen says carries: the program's.
  void setTable(TableLabels labels) { presenter_.setTable(std::move(labels)); }

  // The event check's rare path, the pace's work; returns the check count
  // of the next one. The common path is checkEvents() below.
  std::uint64_t service() { return pace_.service(); }
  // The next typed key, or ""; never waits.
  std::string poll() { return pace_.poll(); }
  // Waits for one key.
  std::string waitKey() { return pace_.waitKey(); }
  // Shows what changed since the last frame: the program's last picture.
  void flush() { pace_.flush(); }

  Hooks hooks;

 private:
  void frameDue(ShownAt at) override;
  void keyRead(KeyRead kind, bool gotKey) override;

  Console& console_;
  Presenter presenter_;
  Pace pace_;
};

// What the services act on. Inline: the event check reads it 60,000,000
// times in a lesson run.
struct Active {
  // The check count of a console with no run: no check goes anywhere.
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  Console* console = nullptr;
  Run* run = nullptr;  // none: a console on its own, with no time and no window
  // The check count at which the next check goes to the run; kept here, not
  // in the run, so that the common path reads no more than it counts.
  std::uint64_t due = kNever;
};
inline Active g_active;
inline Console& active() { return *g_active.console; }

// The event check of the active console: a count and a compare, and every
// 10 ms of lesson time the run's pace.
inline void checkEvents() {
  if (g_active.console->countCheck() >= g_active.due) g_active.due = g_active.run->service();
}
// The next typed key, or ""; never waits.
std::string pollKey();
// Waits for one key. A console with no run has nothing to wait on:
// NoMoreInput when no key is typed.
std::string waitForKey();

// The one way to make a console active: `console` (on no run), or `run` and
// its console, are the active ones while this lives; then the ones before
// are again.
class ActiveConsole {
 public:
  explicit ActiveConsole(Console& console) : before_(g_active) { g_active = Active{&console, nullptr, Active::kNever}; }
  explicit ActiveConsole(Run& run) : before_(g_active) {
    g_active = Active{&run.console(), &run, run.pace().nextService()};
  }
  ~ActiveConsole() { g_active = before_; }
  ActiveConsole(const ActiveConsole&) = delete;
  ActiveConsole& operator=(const ActiveConsole&) = delete;

 private:
  const Active before_;
};

}  // namespace screen
