// The page's host: run the lesson on the page's canvas until it ends, then
// tell the page, which offers to start it again. The page also hears the
// lesson's phase (Module.lessonPhase("start" | "motion" | "closing" |
// "prompt")), so that what it shows beside the picture follows the lesson.
#include <emscripten.h>

#include <memory>

#include "app/host.h"
#include "app/phase.h"
#include "screen/console.h"
#include "platform/web/web_backend.h"

namespace {

EM_JS(void, web_phase, (const char* name), {
  if (Module['lessonPhase']) Module['lessonPhase'](UTF8ToString(name));
});

}  // namespace

int main() {
  auto backend = std::make_unique<platform::web::WebBackend>();
  auto console = std::make_unique<screen::Console>();
  app::PhaseWatch phases;
  screen::Hooks hooks;
  hooks.onRead = [&phases](screen::Run& run, screen::KeyRead kind, bool gotKey) {
    phases.read(kind, gotKey, run.console().checks(), [](app::Phase phase) { web_phase(app::phaseName(phase)); });
  };
  app::runLesson(*console, *backend, std::move(hooks));
  backend->ended();
  return 0;
}
