// The one rule of time and frames, for every backend.
//
// Time: the lesson counts its time in event checks, kChecksPerSecond to the
// second. Every kServiceChecks checks (10 ms of lesson time) the pace looks
// at the wall clock. Ahead of it, the pace lets the program run on and
// sleeps only where the rule must act: before a frame, before a key read,
// and at least every kSliceChecks; so the picture and the keys come at the
// wall time of their checks, and a step of the motion lasts 0.1 s on any
// machine, for one wake-up a step. Behind by more than kMaxLag (a stalled
// machine, a stopped process), it starts the count afresh instead of racing
// to catch up, and so it does after every wait for a key.
//
// Waiting: a poll that finds nothing soon after another empty poll is a
// program waiting for a key (the quit prompt); the pace then waits on the
// backend's input instead of counting time. Nothing but input can end such
// a wait (the program is not running), so it takes no timer of its own.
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
#include <string>

#include "screen/backend.h"
#include "screen/clock.h"

namespace screen {

class Console;

class PollWatch {
 public:
  // Two empty polls closer than this (1 ms of lesson time) are a program
  // waiting at a poll.
  static constexpr std::uint64_t kIdleChecks = checksIn(0.001);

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
  bool shownOnce() const { return shownOnce_; }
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

// What the pace's decisions act on: a frame it finds due, and the key reads,
// after every poll and at every wait for a key (before the pace waits; keys
// typed there end the wait).
class Paced {
 public:
  virtual void frameDue(ShownAt at) = 0;
  virtual void keyRead(KeyRead kind, bool gotKey) = 0;

 protected:
  ~Paced() = default;
};

class Pace {
 public:
  // The pace looks at the wall clock every 10 ms of lesson time.
  static constexpr std::uint64_t kServiceChecks = checksIn(0.010);
  // The longest the program runs ahead of the wall clock with nothing to show
  // or read: a step of the motion, so that the motion sleeps once a step.
  static constexpr std::uint64_t kSliceChecks = checksIn(0.1);
  static constexpr double kMaxLag = 0.05;
  // One wait for input where nothing else can end it (a waiting read, a
  // program waiting at a poll): a bound for the backends' timers only.
  static constexpr double kInputWait = 60.0;

  // The pace of `console` on `backend`; its frames and key reads go to `paced`.
  Pace(Console& console, Backend& backend, Paced& paced);
  Pace(const Pace&) = delete;
  Pace& operator=(const Pace&) = delete;

  // The event check's rare path; returns the check count of the next one.
  std::uint64_t service();
  // The check count of the next service: kServiceChecks after the last one.
  std::uint64_t nextService() const { return lastService_ + kServiceChecks; }
  // A key read without waiting, and a key read that waits for one key.
  std::string poll();
  std::string waitKey();
  // Shows what changed since the last frame (the program's last picture).
  void flush();

  std::uint64_t polls() const { return polls_; }
  std::uint64_t waits() const { return waits_; }
  // The clock frames go by: checks, plus the time waiting polls spent.
  double lessonSeconds() const;

 private:
  // Wall time the checks of `checks` are due at.
  double dueAt(std::uint64_t checks) const;
  // Sleeps until the last service's checks are due, taking the events that
  // come meanwhile; a no-op when the program has not run ahead.
  void catchUp();
  void restartRate();
  void takeEvents();
  void waitEvents(double seconds);
  [[noreturn]] void closed();
  // The program waits for a key with none typed: tell the run, then wait.
  void waitForInput(double seconds);
  void show(double now, ShownAt at);

  Console& console_;
  Backend& backend_;
  Paced& paced_;
  FramePacer frames_;
  PollWatch pollWatch_;
  double rateStart_ = 0;
  std::uint64_t rateChecks_ = 0;
  std::uint64_t lastService_ = 0;  // the checks at the last service
  std::uint64_t caughtUpAt_ = 0;   // ... at the last one that met the wall clock
  bool ahead_ = false;             // a service since then let the program run on
  double waitedSeconds_ = 0;
  std::uint64_t polls_ = 0, waits_ = 0;
  bool waitingAtPoll_ = false;  // the waits of one quit prompt count as one
  bool closed_ = false;
};

}  // namespace screen
