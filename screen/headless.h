// A backend with no window and no pacing, for tests and pictures. Its clock
// is the count of event checks (3,000,000 to the lesson's second); scripted
// keys arrive when the count reaches their time. When the program waits for
// a key that no script will bring, the run ends with OutOfKeys, leaving the
// screen and the state to look at.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/frame_pacer.h"

namespace screen {

class HeadlessBackend : public Backend {
 public:
  struct OutOfKeys {};
  struct ScriptKey {
    std::uint64_t at;  // event-check count at which the key is typed
    std::string key;
  };
  enum class Read { Poll, Wait };
  // Every key read: a poll (after it took its key, if any) or a wait (before
  // it takes one; keys pushed here end the wait).
  using ReadHook = std::function<void(Console&, Read, bool gotKey)>;
  // Every frame the window would show at this moment.
  using FrameHook = std::function<void(const Console&)>;

  static constexpr std::uint64_t kServiceChecks = 3000;

  void type(std::uint64_t at, std::string key);

  ReadHook onRead;
  FrameHook onFrame;

  void service(Console& console) override;
  void polled(Console& console, bool gotKey) override;
  void waitForKey(Console& console) override;

  std::uint64_t polls() const { return polls_; }
  std::uint64_t waits() const { return waits_; }
  bool scriptDone() const { return script_.empty(); }

 private:
  void deliverDue(Console& console);
  // The program waits: move the clock to the next scripted key, or end.
  void idle(Console& console);
  void show(Console& console, double now);
  static double seconds(const Console& c) { return static_cast<double>(c.checks) / kChecksPerSecond; }

  std::deque<ScriptKey> script_;
  FramePacer pacer_;
  std::uint64_t polls_ = 0, waits_ = 0;
  PollWatch pollWatch_;
};

}  // namespace screen
