// The one way the lesson runs: from program start, on a console and a
// backend, until it ends. The window, the page, tests, tools and benchmarks
// all start it here.
#pragma once

#include <cstdint>

#include "platform/headless/headless.h"
#include "screen/console.h"
#include "screen/run.h"

namespace app {

enum class End {
  Ended,        // the program ended: PsEND or a closed window
  NoMoreInput,  // it waits for a key that the backend will never bring
};

// Resets the lesson state and runs the lesson with its pace on `backend`;
// `hooks` look in at key reads and frames. When the program ends, its last
// picture is shown. Afterwards the console is no longer active, and keeps
// the screen to look at.
End runLesson(screen::Console& console, screen::Backend& backend, screen::Hooks hooks = {});

struct HeadlessRun {
  End end;
  std::uint64_t polls, waits, frames;
  bool scriptDone;  // every scripted key was typed
};

// The lesson on a headless backend from `script`, the one way a key script
// drives it: timed keys arrive by the clock, the keys for a wait or a poll
// are typed there, before `hooks` run.
HeadlessRun runHeadless(screen::Console& console, const platform::headless::KeyScript& script = {},
                        screen::Hooks hooks = {});

}  // namespace app
