// A backend with no window and no waiting, for tests, pictures and
// benchmarks. Its clock is a fake one that moves only when the pace sleeps
// or waits, so it runs at full speed and reads as the count of event checks
// (kChecksPerSecond to the lesson's second). It types the keys of a script:
// timed keys when the clock reaches their time, the others at the
// program's own moments (atRead). A program that waits for a key that no
// script will bring ends the run with NoMoreInput, leaving screen and state
// to look at.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "screen/backend.h"
#include "screen/key_buffer.h"

namespace platform::headless {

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

class HeadlessBackend : public screen::Backend {
 public:
  explicit HeadlessBackend(const KeyScript& script = {});

  double now() override { return now_; }
  void sleepUntil(double when) override;
  bool takeEvents(screen::KeyBuffer& keys) override;
  bool waitEvents(screen::KeyBuffer& keys, double seconds) override;
  void present(const screen::Frame&, const screen::Rect&) override { ++frames_; }

  // The program has read a key, as the run's hooks tell (after its
  // `polls`th poll, or as it waits the `waits`th time): types the keys the
  // script has for this wait and for the next poll.
  void atRead(screen::KeyBuffer& keys, bool waiting, std::uint64_t polls, std::uint64_t waits);

  std::uint64_t frames() const { return frames_; }
  // Every scripted key was typed.
  bool scriptDone() const { return timed_.empty() && atMoments_.empty(); }

 private:
  struct Timed {
    double at;
    std::string key;
  };
  void typeAt(screen::KeyBuffer& keys, KeyScript::At at, std::uint64_t n);

  std::deque<Timed> timed_;  // by time, then in the order given
  std::map<std::pair<KeyScript::At, std::uint64_t>, std::vector<std::string>> atMoments_;
  double now_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace platform::headless
