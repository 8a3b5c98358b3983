/*
 * Runs the lesson on a worker thread that takes turns with the caller over one mutex and condition
 * variable. go_ releases the worker, and state_ tells the caller where it stopped. The worker
 * parks at a waiting key read or at the chosen poll, and its last state says how the run ended.
 */
#include "tests/lesson_run.h"

#include "app/headless_host.h"

namespace testing_lesson {
namespace {
struct Stop {};
}  // namespace

LessonRun::LessonRun() { worker_ = std::thread([this] { body(); }); }

LessonRun::~LessonRun() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    go_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void LessonRun::pauseHere(std::unique_lock<std::mutex>& lock) {
  state_ = State::Paused;
  go_ = false;
  cv_.notify_all();
  cv_.wait(lock, [this] { return go_; });
  // Thrown from inside the run's key read; unwinding frees the lock, which body() takes again to
  // record the end.
  if (stop_) throw Stop{};
  state_ = State::Running;
}

void LessonRun::body() {
  State end = State::Stopped;
  try {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return go_; });
      if (stop_) throw Stop{};
      state_ = State::Running;
    }
    screen::Hooks hooks;
    hooks.onRead = [this](screen::Run& r, screen::KeyRead kind, bool) {
      std::unique_lock lock(mutex_);
      polls_ = r.pace().polls();
      const bool atTarget = kind == screen::KeyRead::Poll && polls_ == pollTarget_;
      if (kind == screen::KeyRead::Wait || atTarget) pauseHere(lock);
    };
    hooks.onFrame = [this](const screen::Run& r, screen::ShownAt) {
      if (onFrame_) onFrame_(r.console());
    };
    end = app::runHeadless(console_, {}, std::move(hooks)).end == app::End::Ended ? State::Ended
                                                                                  : State::OutOfKeys;
  } catch (const Stop&) {
    end = State::Stopped;
  }
  std::lock_guard lock(mutex_);
  state_ = end;
  cv_.notify_all();
}

LessonRun::State LessonRun::resume(std::uint64_t pollTarget) {
  std::unique_lock lock(mutex_);
  if (state_ != State::Paused) return state_;
  pollTarget_ = pollTarget;
  go_ = true;
  // Set here rather than left to the worker: with state_ still Paused, the wait below would return
  // at once.
  state_ = State::Running;
  cv_.notify_all();
  cv_.wait(lock, [this] { return state_ != State::Running; });
  return state_;
}

LessonRun::State LessonRun::untilWait() { return resume(0); }
// A waiting read pauses whatever the target, so this can return before poll n.
LessonRun::State LessonRun::untilPoll(std::uint64_t n) { return resume(n); }

void LessonRun::press(const std::string& keys) {
  std::lock_guard lock(mutex_);
  for (char k : keys) console_.type(std::string(1, k));
}

}  // namespace testing_lesson
