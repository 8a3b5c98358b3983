// The one way the lesson runs: from program start, on a console and a
// backend, until it ends. The window, the page, tests, tools and benchmarks
// all start it here.
#pragma once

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

}  // namespace app
