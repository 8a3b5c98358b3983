// The host: open the window, run the lesson until it ends, close the window.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/host.h"
#include "app/icon.h"
#include "app/title.h"
#include "screen/console.h"
#include "platform/window/window.h"

int main() {
  std::unique_ptr<platform::window::WindowBackend> window;
  try {
    window = platform::window::WindowBackend::open(app::kTitle, app::kAppId);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "triangle-lesson: cannot open a window: %s\n", e.what());
    return 1;
  }
  window->setIcon(app::lessonIcon(64), 64);
  auto console = std::make_unique<screen::Console>();
  app::runLesson(*console, *window);
  window.reset();
  return 0;
}
