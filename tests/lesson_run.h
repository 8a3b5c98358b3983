// Runs the real lesson on a headless console, one stretch at a time: the
// lesson runs on its own thread and stops at the moments a test asks for
// (the next wait for a key, a given key poll), so that the test can look
// at the screen and the state and then type the next keys.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/pace.h"

namespace testing_lesson {

class LessonRun {
 public:
  enum class State { Running, Paused, Ended, OutOfKeys, Stopped };

  LessonRun();
  ~LessonRun();
  LessonRun(const LessonRun&) = delete;
  LessonRun& operator=(const LessonRun&) = delete;

  // Runs until the lesson waits for a key that has not been typed, or ends.
  State untilWait();
  // Runs until just after the nth key poll of the program (1 = the first).
  State untilPoll(std::uint64_t n);
  // Types each byte of `keys` as one key, now.
  void press(const std::string& keys);

  screen::Console& console() { return console_; }
  // Key polls so far (each step of the motion ends with one).
  std::uint64_t polls() const { return polls_; }
  // Looks at every frame the window would show; set before the first run.
  void onFrame(std::function<void(const screen::Console&)> look) { onFrame_ = std::move(look); }
  // The text grid as readable rows, for failure messages.
  std::string grid() const { return console_.gridText(); }

 private:
  void body();
  State resume(std::uint64_t pollTarget);
  void pauseHere(std::unique_lock<std::mutex>& lock);

  screen::Console console_;
  std::function<void(const screen::Console&)> onFrame_;
  std::uint64_t polls_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_ = State::Paused;
  bool go_ = false;
  bool stop_ = false;
  std::uint64_t pollTarget_ = 0;
  std::thread worker_;
};

}  // namespace testing_lesson
