// When to show the plane: at the program's key reads (a waiting read at once,
// a poll at most 60 times a second and only when something changed), and at
// least every quarter second while no key read comes. Shared by the window
// and the headless backend so both show the same frames. Times are seconds of
// the lesson's own clock (event checks), so a busy machine shows the same frames.
#pragma once

#include <cstdint>

namespace screen {

// A poll that finds nothing soon after another empty poll is a program
// waiting for a key (the quit prompt), not a step of the motion: its polls
// come 300,000 checks apart.
class PollWatch {
 public:
  static constexpr std::uint64_t kIdleChecks = 3000;

  // Call after every poll; true when the program is waiting.
  bool waiting(std::uint64_t checks, bool gotKey) {
    const bool idle = !gotKey && lastEmpty_ && checks - lastEmptyAt_ < kIdleChecks;
    lastEmpty_ = !gotKey;
    if (!gotKey) lastEmptyAt_ = checks;
    return idle;
  }
  // A waiting read came between: the next empty poll starts afresh.
  void reset() { lastEmpty_ = false; }

 private:
  std::uint64_t lastEmptyAt_ = 0;
  bool lastEmpty_ = false;
};

class FramePacer {
 public:
  static constexpr double kPollInterval = 1.0 / 60.0;
  static constexpr double kLongWorkInterval = 0.25;

  bool atWait(bool changed) const { return changed || !shownOnce_; }
  bool atPoll(double now, bool changed) const {
    return (changed || !shownOnce_) && now - lastShown_ >= kPollInterval;
  }
  bool atService(double now, bool changed) const {
    return changed && now - lastShown_ >= kLongWorkInterval &&
           now - lastRead_ >= kLongWorkInterval;
  }
  void keyRead(double now) { lastRead_ = now; }
  void shown(double now) {
    lastShown_ = now;
    shownOnce_ = true;
  }

 private:
  double lastShown_ = -1.0;
  double lastRead_ = -1.0;
  bool shownOnce_ = false;
};

}  // namespace screen
