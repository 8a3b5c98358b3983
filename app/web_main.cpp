// The page's host: run the lesson on the page's canvas until it ends, then
// tell the page, which offers to start it again.
#include <memory>

#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/web_backend.h"

int main() {
  auto backend = std::make_unique<screen::WebBackend>();
  auto console = std::make_unique<screen::Console>();
  console->backend = backend.get();
  screen::setActive(console.get());
  try {
    lesson::LessonMain();
  } catch (const screen::ProgramEnd&) {
    // PsEND: the lesson is over.
  }
  backend->ended(*console);
  screen::setActive(nullptr);
  return 0;
}
