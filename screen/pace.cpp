#include "screen/pace.h"

#include "screen/console.h"

namespace screen {

Pace::Pace(Console& console, Backend& backend)
    : console_(console), backend_(backend), frame_(std::make_unique<Frame>()) {
  frame_->fill(0);
  restartRate();
}

Pace::~Pace() = default;

double Pace::lessonSeconds() const {
  return static_cast<double>(console_.checks()) / kChecksPerSecond + waitedSeconds_;
}

void Pace::restartRate() {
  rateStart_ = backend_.now();
  rateChecks_ = console_.checks();
}

void Pace::keepPace() {
  const double due = rateStart_ + static_cast<double>(console_.checks() - rateChecks_) / kChecksPerSecond;
  const double t = backend_.now();
  if (t < due)
    backend_.sleepUntil(due);
  else if (t - due > kMaxLag)
    restartRate();
}

void Pace::takeEvents() {
  if (!backend_.takeEvents(console_.keys_)) throw ProgramEnd{};
}

void Pace::waitEvents(double seconds) {
  if (!backend_.waitEvents(console_.keys_, seconds)) throw ProgramEnd{};
}

void Pace::show(double now, ShownAt at) {
  const Rect changed = console_.takeChanged();
  console_.render(*frame_, changed);
  backend_.present(*frame_, changed);
  frames_.shown(now);
  if (hooks.onFrame) hooks.onFrame(console_, at);
}

std::uint64_t Pace::service() {
  keepPace();
  takeEvents();
  const double t = lessonSeconds();
  if (frames_.atService(t, console_.hasChanged())) show(t, ShownAt::Service);
  return console_.checks() + kServiceChecks;
}

void Pace::waitForInput(double seconds) {
  const double begin = backend_.now();
  waitEvents(seconds);
  waitedSeconds_ += backend_.now() - begin;
}

std::string Pace::poll() {
  std::string key = console_.keys_.pop();
  const bool gotKey = !key.empty();
  ++polls_;
  const double t = lessonSeconds();
  frames_.keyRead(t);
  if (frames_.atPoll(t, console_.hasChanged())) show(t, ShownAt::Poll);
  if (hooks.onRead) hooks.onRead(console_, KeyRead::Poll, gotKey);
  if (!pollWatch_.waiting(console_.checks(), gotKey)) {
    waitingAtPoll_ = false;
    return key;
  }
  if (console_.keys_.empty()) {
    // A program that waits shows what it waits with, before the wait.
    if (console_.hasChanged()) show(t, ShownAt::Poll);
    if (!waitingAtPoll_) {
      waitingAtPoll_ = true;
      ++waits_;
      if (hooks.onRead) hooks.onRead(console_, KeyRead::Wait, false);
    }
    if (console_.keys_.empty()) waitForInput(kPollWait);
  }
  restartRate();
  return key;
}

std::string Pace::waitKey() {
  const double t = lessonSeconds();
  frames_.keyRead(t);
  if (frames_.atWait(console_.hasChanged())) show(t, ShownAt::Wait);
  pollWatch_.reset();
  waitingAtPoll_ = false;
  takeEvents();
  if (console_.keys_.empty()) {
    ++waits_;
    if (hooks.onRead) hooks.onRead(console_, KeyRead::Wait, false);
    // The wait is no lesson time, so Q's first erased dot is not shown as
    // long work when the motion starts.
    while (console_.keys_.empty()) waitEvents(kKeyWaitSlice);
  }
  restartRate();
  return console_.keys_.pop();
}

void Pace::flush() {
  if (console_.hasChanged()) show(lessonSeconds(), ShownAt::End);
}

}  // namespace screen
