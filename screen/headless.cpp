/*
 * Runs the console on a clock of event checks, with scripted keys as its input. The script is kept
 * in time order, and a service or a wait moves the keys that are due into the console's buffer.
 * Frames reach the hook when the pacer calls for one, and a poll taken as waiting goes on to the
 * same idle step as a waiting read.
 */
#include "screen/headless.h"

#include <algorithm>

namespace screen {

void HeadlessBackend::type(std::uint64_t at, std::string key) {
  // upper_bound lands after entries with an equal time, so keys typed for the same count arrive in
  // the order they were added.
  auto pos = std::upper_bound(script_.begin(), script_.end(), at,
                              [](std::uint64_t t, const ScriptKey& k) { return t < k.at; });
  script_.insert(pos, ScriptKey{at, std::move(key)});
}

void HeadlessBackend::deliverDue(Console& c) {
  while (!script_.empty() && script_.front().at <= c.checks) {
    c.keys.push(std::move(script_.front().key));
    script_.pop_front();
  }
  const std::uint64_t next = c.checks + kServiceChecks;
  c.nextService = script_.empty() ? next : std::min(next, std::max(script_.front().at, c.checks + 1));
}

void HeadlessBackend::show(Console& c, double now) {
  pacer_.shown(now);
  c.changed = false;
  if (onFrame) onFrame(c);
}

void HeadlessBackend::service(Console& c) {
  deliverDue(c);
  const double now = seconds(c);
  if (pacer_.atService(now, c.changed)) show(c, now);
}

void HeadlessBackend::idle(Console& c) {
  ++waits_;
  if (onRead) onRead(c, Read::Wait, false);
  if (!c.keys.empty()) return;
  if (script_.empty()) throw OutOfKeys{};
  // The clock jumps straight to the next key, and max keeps it from running backwards when that
  // key's time has passed.
  c.checks = std::max(c.checks, script_.front().at);
  deliverDue(c);
}

void HeadlessBackend::polled(Console& c, bool gotKey) {
  ++polls_;
  const double now = seconds(c);
  pacer_.keyRead(now);
  if (pacer_.atPoll(now, c.changed)) show(c, now);
  if (onRead) onRead(c, Read::Poll, gotKey);
  const bool waiting = pollWatch_.waiting(c.checks, gotKey);
  if (waiting && c.keys.empty()) idle(c);
}

void HeadlessBackend::waitForKey(Console& c) {
  const double now = seconds(c);
  pacer_.keyRead(now);
  if (pacer_.atWait(c.changed)) show(c, now);
  pollWatch_.reset();
  idle(c);
}

}  // namespace screen
