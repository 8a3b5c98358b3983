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

}  // namespace app
