// The host without a window: the lesson from program start on a console of
// the caller's, driven by a headless backend (tests, pictures, benchmarks).
#pragma once

#include "screen/console.h"
#include "screen/headless.h"

namespace app {

enum class HeadlessEnd {
  Ended,      // the program ended (PsEND)
  OutOfKeys,  // it waits for a key that no script will bring
};

// Resets the lesson state, runs the lesson until it ends or runs out of
// keys, and leaves the screen and the state to look at. Any other exception
// passes through; either way the console is no longer active afterwards.
HeadlessEnd runHeadless(screen::Console& console, screen::Backend& backend);

}  // namespace app
