// Keys typed and not yet read: what a backend fills and the program reads.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace screen {

// Oldest first. Full means new keys are dropped.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 16;
  // False when the buffer is full and the key was dropped.
  bool push(std::string key) {
    if (key.empty() || keys_.size() >= kCapacity) return false;
    keys_.push_back(std::move(key));
    return true;
  }
  // A repeat of a held key joins only an empty buffer, so repeats never pile up.
  bool pushRepeat(std::string key) { return keys_.empty() && push(std::move(key)); }
  // The oldest key, or "".
  std::string pop() {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

}  // namespace screen
