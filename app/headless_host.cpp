/*
 * Runs the lesson on a scripted headless backend, with a hook that feeds the script at each key
 * read before the caller's hook runs.
 */
#include "app/headless_host.h"

#include <utility>

namespace app {

HeadlessRun runHeadless(screen::Console& console, const platform::headless::KeyScript& script,
                        screen::Hooks hooks) {
  platform::headless::HeadlessBackend backend(script);
  std::uint64_t polls = 0, waits = 0;
  screen::Hooks inner;
  inner.onFrame = std::move(hooks.onFrame);
  // Captures locals by reference, which holds because the Run that takes this hook ends inside
  // runLesson.
  inner.onRead = [&, outer = std::move(hooks.onRead)](screen::Run& r, screen::KeyRead kind, bool gotKey) {
    polls = r.pace().polls();
    waits = r.pace().waits();
    backend.atRead(r.console().keys(), kind == screen::KeyRead::Wait, polls, waits);
    if (outer) outer(r, kind, gotKey);
  };
  const End end = runLesson(console, backend, std::move(inner));
  return HeadlessRun{end, polls, waits, backend.frames(), backend.scriptDone()};
}

}  // namespace app
