// The browser tests' program for the page's keys: every key the lesson's
// key read returns, as hex bytes, onto Module.echoed. It reads the way the
// lesson does (PfINPUT241 and PfINKEY24) through the web backend.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "screen/console.h"
#include "screen/services.h"
#include "platform/web/web_backend.h"

namespace {

EM_JS(void, echo, (const char* hex), {
  (Module['echoed'] = Module['echoed'] || []).push(UTF8ToString(hex));
});

void report(const std::string& key) {
  std::string hex;
  char byte[3];
  for (const char c : key) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
    hex += byte;
  }
  echo(hex.c_str());
}

}  // namespace

int main() {
  auto backend = std::make_unique<platform::web::WebBackend>();
  auto console = std::make_unique<screen::Console>();
  screen::Run run(*console, *backend);
  const screen::ActiveConsole active(run);
  for (;;) {
    // A waiting read, then the keys that came with it by polls.
    report(PfINPUT241(1));
    for (std::string key; !(key = PfINKEY24()).empty();) report(key);
    PbCheckTrapMsg();
  }
}
