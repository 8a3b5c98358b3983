// The page's host: run the lesson on the page's canvas until it ends, then
// tell the page, which offers to start it again.
#include <memory>

#include "app/host.h"
#include "screen/console.h"
#include "platform/web/web_backend.h"

int main() {
  auto backend = std::make_unique<platform::web::WebBackend>();
  auto console = std::make_unique<screen::Console>();
  app::runLesson(*console, *backend);
  backend->ended();
  return 0;
}
