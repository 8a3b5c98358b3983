/*
 * Resets the lesson, runs it on a console and backend, and turns the exception that stops it into
 * an End value; the headless variant adds scripted keys and read counts.
 */
#include "app/host.h"

#include <string>
#include <utility>

#include "lesson/lesson.h"

namespace app {

End runLesson(screen::Console& console, screen::Backend& backend, screen::Hooks hooks) {
  lesson::ResetState();
  screen::Run run(console, backend);
  run.hooks = std::move(hooks);
  run.setTable({lesson::kTimeRow, lesson::kAreaRow});
  // Outside the try, so the console is still active during the flush below; declared after run, so
  // it is undone first.
  const screen::ActiveConsole active(run);
  try {
    lesson::LessonMain();
  } catch (const screen::ProgramEnd&) {
    run.flush();
    return End::Ended;
  } catch (const screen::NoMoreInput&) {
  }
  return End::NoMoreInput;
}

HeadlessRun runHeadless(screen::Console& console, const platform::headless::KeyScript& script,
                        screen::Hooks hooks) {
  platform::headless::HeadlessBackend backend(script);
  std::uint64_t polls = 0, waits = 0;
  screen::Hooks inner;
  inner.onFrame = std::move(hooks.onFrame);
  inner.onRead = [&, outer = std::move(hooks.onRead)](screen::Run& r, screen::KeyRead kind, bool gotKey) {
    polls = r.pace().polls();
    waits = r.pace().waits();
    backend.atRead(r.console().keys(), kind == screen::KeyRead::Wait, polls, waits);
    if (outer) outer(r, kind, gotKey);
  };
  const End end = runLesson(console, backend, std::move(inner));
  // polls and waits date from the last key read, and stay 0 if none came.
  return HeadlessRun{end, polls, waits, backend.frames(), backend.scriptDone()};
}

}  // namespace app
