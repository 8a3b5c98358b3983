// What a platform gives the console: a clock, sleeping, the keyboard, a place
// to show frames, and word of a closed window. Mechanism only: when to sleep,
// wait or show is the pace's business (screen/pace.h), the same on every
// platform.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

class KeyBuffer;

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 400;

// 0xRRGGBB pixels of what the learner sees.
using Frame = std::array<std::uint32_t, kWidth * kHeight>;

// A rectangle of the plane, in pixels; empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};
inline constexpr Rect kWholeFrame{0, 0, kWidth, kHeight};

// Thrown by PsEND and for a closed window; the host catches it and exits.
struct ProgramEnd {};
// Thrown by a backend that will never bring another key (a finished key
// script) while the program waits for one.
struct NoMoreInput {};

class Backend {
 public:
  virtual ~Backend() = default;
  // Seconds on a clock that never goes back.
  virtual double now() = 0;
  // Returns at `when`, or earlier when input arrives.
  virtual void sleepUntil(double when) = 0;
  // Moves the pending events' keys into `keys`; false once the user has
  // closed the program.
  virtual bool takeEvents(KeyBuffer& keys) = 0;
  // Waits up to `seconds` for input (not at all when some is pending), then
  // takes the events as takeEvents does.
  virtual bool waitEvents(KeyBuffer& keys, double seconds) = 0;
  // Shows `frame`; only the `changed` rectangle differs from the last one.
  virtual void present(const Frame& frame, const Rect& changed) = 0;
};

}  // namespace screen
