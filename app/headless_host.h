// The lesson on the headless backend, for the hosts without a screen: tests,
// tools and benchmarks. The window and the page never need it.
#pragma once

#include <cstdint>

#include "app/host.h"
#include "platform/headless/headless.h"

namespace app {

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
