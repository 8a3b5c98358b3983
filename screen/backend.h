// What a console needs from its surroundings: time, keys, a place to show
// frames, and word of a closed window.
#pragma once

#include <cstdint>

namespace screen {

class Console;

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs when console.checks reaches console.nextService: take events, keep
  // the pace, show long work. Sets console.nextService.
  virtual void service(Console& console) = 0;
  // A read without waiting has just run; gotKey tells whether it found one.
  virtual void polled(Console& console, bool gotKey) = 0;
  // A waiting read found no key: return once console.keys holds one.
  virtual void waitForKey(Console& console) = 0;
};

}  // namespace screen
