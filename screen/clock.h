// The lesson's clock: its time is its count of event checks. Every other
// figure of time is this rate times seconds.
#pragma once

#include <cstdint>

namespace screen {

inline constexpr double kChecksPerSecond = 3'000'000.0;

// The event checks in `seconds` of lesson time, to the nearest check.
constexpr std::uint64_t checksIn(double seconds) {
  return static_cast<std::uint64_t>(seconds * kChecksPerSecond + 0.5);
}

// The motion the rule of time is made for, as the lesson counts it: a pause
// of kStepChecks checks between two moves of Q, meant as a tenth of a
// second, and from one of its key reads to the next the pause and the one
// check after the read. Counts of the lesson's code, not of the clock: at
// another rate the step would no longer last 0.1 s, which the pace's tests
// say.
inline constexpr std::uint64_t kStepChecks = 300'000;
inline constexpr std::uint64_t kReadToReadChecks = kStepChecks + 1;

}  // namespace screen
