/*
 * Plays a key script against a clock that moves only when told to. The constructor splits the
 * script in two: timed keys in a sorted queue, emptied by takeEvents, and keys tied to a wait or
 * poll in a map, emptied by atRead.
 */
#include "platform/headless/headless.h"

#include <algorithm>

#include "screen/clock.h"
#include "screen/key_buffer.h"

namespace platform::headless {

using screen::KeyBuffer;

KeyScript& KeyScript::at(std::uint64_t checks, std::string key) {
  keys_.push_back({At::Check, checks, std::move(key)});
  return *this;
}

KeyScript& KeyScript::atWait(std::uint64_t n, std::string key) {
  keys_.push_back({At::Wait, n, std::move(key)});
  return *this;
}

KeyScript& KeyScript::beforePoll(std::uint64_t n, std::string key) {
  keys_.push_back({At::Poll, n, std::move(key)});
  return *this;
}

HeadlessBackend::HeadlessBackend(const KeyScript& script) {
  for (const KeyScript::Key& k : script.keys()) {
    if (k.at != KeyScript::At::Check) {
      atMoments_[{k.at, k.n}].push_back(k.key);
      continue;
    }
    const double at = static_cast<double>(k.n) / screen::kChecksPerSecond;
    // upper_bound places a key after those with an equal time, so keys for the same moment keep
    // the script's order.
    const auto pos = std::upper_bound(timed_.begin(), timed_.end(), at,
                                      [](double t, const Timed& e) { return t < e.at; });
    timed_.insert(pos, Timed{at, k.key});
  }
}

void HeadlessBackend::sleepUntil(double when) { now_ = std::max(now_, when); }

bool HeadlessBackend::takeEvents(KeyBuffer& keys) {
  while (!timed_.empty() && timed_.front().at <= now_) {
    keys.push(std::move(timed_.front().key));
    timed_.pop_front();
  }
  return true;
}

bool HeadlessBackend::waitEvents(KeyBuffer& keys, double seconds) {
  takeEvents(keys);
  if (!keys.empty()) return true;
  // Only timed keys can still arrive during a wait, so with none left it would never end.
  if (timed_.empty()) throw screen::NoMoreInput{};
  // Jumps to the next key but no further than the timeout: at 2 s with a key due at 5 s, a 1 s
  // wait ends at 3 s without it.
  now_ = std::min(std::max(now_, timed_.front().at), now_ + seconds);
  return takeEvents(keys);
}

void HeadlessBackend::typeAt(KeyBuffer& keys, KeyScript::At at, std::uint64_t n) {
  const auto found = atMoments_.find({at, n});
  if (found == atMoments_.end()) return;
  for (std::string& key : found->second) keys.push(std::move(key));
  // Erasing makes each moment fire once and lets scriptDone become true.
  atMoments_.erase(found);
}

void HeadlessBackend::atRead(KeyBuffer& keys, bool waiting, std::uint64_t polls, std::uint64_t waits) {
  if (waiting) typeAt(keys, KeyScript::At::Wait, waits);
  // Keys for the next poll wait in the buffer when it reads.
  typeAt(keys, KeyScript::At::Poll, polls + 1);
}

}  // namespace platform::headless
