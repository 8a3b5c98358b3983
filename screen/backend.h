// What a platform gives the console: a clock, sleeping, the keyboard, a place
// to show frames, and word of a closed window. Mechanism only: when to sleep,
// wait or show is the pace's business (screen/pace.h), the same on every
// platform.
#pragma once

#include "screen/geometry.h"
#include "screen/program_end.h"
#include "screen/screen_text.h"

namespace screen {

class KeyBuffer;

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
  // What the frame just presented says, when its lines differ from the
  // last ones given or it has something to announce; for a backend that
  // can give it to assistive technology.
  virtual void presentText(const ScreenSays&) {}
};

}  // namespace screen
