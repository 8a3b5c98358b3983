#include "screen/pace.h"

#include "screen/console.h"

namespace screen {

Pace::Pace(Console& console, Backend& backend, Paced& paced)
    : console_(console), backend_(backend), paced_(paced) {
  restartRate();
}

double Pace::lessonSeconds() const {
  return static_cast<double>(console_.checks()) / kChecksPerSecond + waitedSeconds_;
}

double Pace::dueAt(std::uint64_t checks) const {
  return rateStart_ + static_cast<double>(checks - rateChecks_) / kChecksPerSecond;
}

void Pace::restartRate() {
  rateStart_ = backend_.now();
  rateChecks_ = lastService_ = caughtUpAt_ = console_.checks();
  ahead_ = false;
}

void Pace::catchUp() {
  if (!ahead_) return;
  const double due = dueAt(lastService_);
  // A sleep ends early on input: a close ends the program at once, and keys
  // wait in the buffer for the read they are due at. Less than the browser's
  // millisecond left is no sleep.
  do {
    backend_.sleepUntil(due);
    takeEvents();
  } while (backend_.now() < due - 0.001);
  caughtUpAt_ = lastService_;
  ahead_ = false;
}

void Pace::takeEvents() {
  if (!backend_.takeEvents(console_.keys())) closed();
}

void Pace::waitEvents(double seconds) {
  if (!backend_.waitEvents(console_.keys(), seconds)) closed();
}

void Pace::closed() {
  closed_ = true;
  throw ProgramEnd{};
}

void Pace::show(double now, ShownAt at) {
  frames_.shown(now);
  paced_.frameDue(at);
}

std::uint64_t Pace::service() {
  lastService_ = console_.checks();
  const double late = backend_.now() - dueAt(lastService_);
  const double t = lessonSeconds();
  const bool frame = frames_.atService(t, !console_.changed().empty());
  if (late >= 0) {
    // Behind the wall clock: nothing to sleep, the events every 10 ms.
    if (late > kMaxLag) restartRate();
    takeEvents();
    caughtUpAt_ = lastService_;
    ahead_ = false;
  } else {
    // Ahead: the program runs on, up to what must come at its wall time.
    ahead_ = true;
    if (frame || lastService_ - caughtUpAt_ >= kSliceChecks) catchUp();
  }
  if (frame) show(t, ShownAt::Service);
  return nextService();
}

void Pace::waitForInput(double seconds) {
  const double begin = backend_.now();
  waitEvents(seconds);
  waitedSeconds_ += backend_.now() - begin;
}

std::string Pace::poll() {
  catchUp();
  std::string key = console_.keys().pop();
  const bool gotKey = !key.empty();
  ++polls_;
  const double t = lessonSeconds();
  frames_.keyRead(t);
  if (frames_.atPoll(t, !console_.changed().empty())) show(t, ShownAt::Poll);
  paced_.keyRead(KeyRead::Poll, gotKey);
  if (!pollWatch_.waiting(console_.checks(), gotKey)) {
    waitingAtPoll_ = false;
    return key;
  }
  if (console_.keys().empty()) {
    // A program that waits shows what it waits with, before the wait.
    if (!console_.changed().empty()) show(t, ShownAt::Poll);
    if (!waitingAtPoll_) {
      waitingAtPoll_ = true;
      ++waits_;
      paced_.keyRead(KeyRead::Wait, false);
    }
    if (console_.keys().empty()) waitForInput(kInputWait);
  }
  restartRate();
  return key;
}

std::string Pace::waitKey() {
  catchUp();
  const double t = lessonSeconds();
  frames_.keyRead(t);
  if (frames_.atWait(!console_.changed().empty())) show(t, ShownAt::Wait);
  pollWatch_.reset();
  waitingAtPoll_ = false;
  takeEvents();
  if (console_.keys().empty()) {
    ++waits_;
    paced_.keyRead(KeyRead::Wait, false);
    // The wait is no lesson time, so Q's first erased dot is not shown as
    // long work when the motion starts.
    while (console_.keys().empty()) waitEvents(kInputWait);
  }
  restartRate();
  return console_.keys().pop();
}

void Pace::flush() {
  // The program's last picture at the wall time of its checks; after a
  // close, at once.
  if (!closed_) {
    try {
      catchUp();
    } catch (const ProgramEnd&) {
    }
  }
  if (!console_.changed().empty() || !frames_.shownOnce()) show(lessonSeconds(), ShownAt::End);
}

}  // namespace screen
