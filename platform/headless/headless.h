// A backend with no window and no pacing, for tests, pictures and
// benchmarks. Its clock is a fake one that moves only when the pace sleeps
// or waits, so it runs at full speed and reads as the count of event checks
// (kChecksPerSecond to the lesson's second). Scripted keys arrive when the clock
// reaches their time; a program that waits for a key that no script will
// bring ends the run with NoMoreInput, leaving screen and state to look at.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "screen/backend.h"

namespace screen {

// Keys to type into a headless run: at a time, or at a moment of the
// program's own (its Nth wait for a key, its Nth key poll).
class KeyScript {
 public:
  enum class At { Check, Wait, Poll };
  struct Key {
    At at;
    std::uint64_t n;  // event-check count, or wait or poll number (from 1)
    std::string key;
  };

  // Typed when the clock reaches `checks` event checks.
  KeyScript& at(std::uint64_t checks, std::string key);
  // Typed when the program waits for a key the nth time.
  KeyScript& atWait(std::uint64_t n, std::string key);
  // Waiting in the buffer when the program's nth key poll reads.
  KeyScript& beforePoll(std::uint64_t n, std::string key);

  const std::vector<Key>& keys() const { return keys_; }

 private:
  std::vector<Key> keys_;
};

class HeadlessBackend : public Backend {
 public:
  // Takes the script's timed keys; the host types the others.
  explicit HeadlessBackend(const KeyScript& script = {});

  double now() override { return now_; }
  void sleepUntil(double when) override;
  bool takeEvents(KeyBuffer& keys) override;
  bool waitEvents(KeyBuffer& keys, double seconds) override;
  void present(const Frame&, const Rect&) override { ++frames_; }

  std::uint64_t frames() const { return frames_; }
  bool scriptDone() const { return timed_.empty(); }

 private:
  struct Timed {
    double at;
    std::string key;
  };
  std::deque<Timed> timed_;  // by time, then in the order given
  double now_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace screen
