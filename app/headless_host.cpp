/*
 * Runs the lesson on the caller's console and turns the exception that stops it into a
 * HeadlessEnd.
 */
#include "app/headless_host.h"

#include "lesson/lesson.h"

namespace app {
namespace {

struct Deactivate {
  ~Deactivate() { screen::setActive(nullptr); }
};

}  // namespace

HeadlessEnd runHeadless(screen::Console& console, screen::Backend& backend) {
  lesson::ResetState();
  console.backend = &backend;
  screen::setActive(&console);
  // Clears the active console on each way out, exceptions that pass through included.
  const Deactivate deactivate;
  try {
    lesson::LessonMain();
  } catch (const screen::ProgramEnd&) {
    return HeadlessEnd::Ended;
  } catch (const screen::HeadlessBackend::OutOfKeys&) {
  }
  return HeadlessEnd::OutOfKeys;
}

}  // namespace app
