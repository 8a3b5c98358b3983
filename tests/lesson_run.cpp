#include "tests/lesson_run.h"

#include "app/headless_host.h"

namespace testing_lesson {
namespace {
struct Stop {};
}  // namespace

LessonRun::LessonRun() {
  backend_.onRead = [this](screen::Console&, screen::HeadlessBackend::Read kind, bool) {
    const bool atTarget = kind == screen::HeadlessBackend::Read::Poll && backend_.polls() == pollTarget_;
    if (kind != screen::HeadlessBackend::Read::Wait && !atTarget) return;
    std::unique_lock lock(mutex_);
    pauseHere(lock);
  };
  worker_ = std::thread([this] { body(); });
}

LessonRun::~LessonRun() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    go_ = true;
  }
  cv_.notify_all();
  worker_.join();
  screen::setActive(nullptr);
}

void LessonRun::pauseHere(std::unique_lock<std::mutex>& lock) {
  state_ = State::Paused;
  go_ = false;
  cv_.notify_all();
  cv_.wait(lock, [this] { return go_; });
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
    end = app::runHeadless(console_, backend_) == app::HeadlessEnd::Ended ? State::Ended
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
  state_ = State::Running;
  cv_.notify_all();
  cv_.wait(lock, [this] { return state_ != State::Running; });
  return state_;
}

LessonRun::State LessonRun::untilWait() { return resume(0); }
LessonRun::State LessonRun::untilPoll(std::uint64_t n) { return resume(n); }

void LessonRun::press(const std::string& keys) {
  std::lock_guard lock(mutex_);
  for (char k : keys) console_.keys.push(std::string(1, k));
}

}  // namespace testing_lesson
