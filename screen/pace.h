// The one rule of time and frames, for every backend.
//
// Time: the lesson counts its time in event checks, 3,000,000 to the
// second. Every kServiceChecks checks the pace sleeps until wall time has
// caught up with the checks, so a step of the motion lasts 0.1 s on any
// machine; behind by more than kMaxLag (a stalled machine, a stopped
// process), it starts the count afresh instead of racing to catch up, and
// so it does after every wait for a key.
//
// Waiting: a poll that finds nothing soon after another empty poll is a
// program waiting for a key (the quit prompt); the pace then waits on the
// backend's input instead of counting time.
//
// Frames: the plane is shown at the program's key reads (a waiting read at
// once, a poll at most 60 times a second and only when something changed,
// a program waiting at a poll before it waits) and, when no key read comes,
// at least every quarter second. Frames go by the event checks (plus the
// time waiting polls spent), never by wall time, so a busy machine
// shows the same frames as an idle one and every backend shows the same
// frames as the headless one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screen/backend.h"

namespace screen {

class Console;

inline constexpr double kChecksPerSecond = 3'000'000.0;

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

// When a frame is due, by the checks in seconds.
class FramePacer {
 public:
  static constexpr double kPollInterval = 1.0 / 60.0;
  static constexpr double kLongWorkInterval = 0.25;

  bool atWait(bool changed) const { return changed || !shownOnce_; }
  bool atPoll(double now, bool changed) const {
    return (changed || !shownOnce_) && now - lastShown_ >= kPollInterval;
  }
  bool atService(double now, bool changed) const {
    return changed && now - lastShown_ >= kLongWorkInterval && now - lastRead_ >= kLongWorkInterval;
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

enum class KeyRead { Poll, Wait };
enum class ShownAt { Service, Poll, Wait, End };

// Where tests and tools look in: after every key poll, at every wait for a
// key (before the pace waits; keys typed here end the wait), and at every
// frame shown.
struct Hooks {
  std::function<void(Console&, KeyRead, bool gotKey)> onRead;
  std::function<void(const Console&, ShownAt)> onFrame;
};

class Pace {
 public:
  static constexpr std::uint64_t kServiceChecks = 30'000;  // 10 ms of lesson time
  static constexpr double kMaxLag = 0.05;
  static constexpr double kPollWait = 0.25;     // one wait of a program waiting at a poll
  static constexpr double kKeyWaitSlice = 0.25;  // one wait of a waiting read

  Pace(Console& console, Backend& backend);
  ~Pace();
  Pace(const Pace&) = delete;
  Pace& operator=(const Pace&) = delete;

  // The event check's rare path; returns the check count of the next one.
  std::uint64_t service();
  // A key read without waiting, and a key read that waits for one key.
  std::string poll();
  std::string waitKey();
  // Shows what changed since the last frame (the program's last picture).
  void flush();

  Hooks hooks;
  std::uint64_t polls() const { return polls_; }
  std::uint64_t waits() const { return waits_; }
  // The clock frames go by: checks, plus the time waiting polls spent.
  double lessonSeconds() const;

 private:
  void keepPace();
  void restartRate();
  void takeEvents();
  void waitEvents(double seconds);
  // The program waits for a key with none typed: tell the hooks, then wait.
  void waitForInput(double seconds);
  void show(double now, ShownAt at);

  Console& console_;
  Backend& backend_;
  FramePacer frames_;
  PollWatch pollWatch_;
  std::unique_ptr<Frame> frame_;
  double rateStart_ = 0;
  std::uint64_t rateChecks_ = 0;
  double waitedSeconds_ = 0;
  std::uint64_t polls_ = 0, waits_ = 0;
  bool waitingAtPoll_ = false;  // the waits of one quit prompt count as one
};

}  // namespace screen
