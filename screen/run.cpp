/*
 * Ties the pace to the presenter and the hooks through callbacks, and sends key reads to the
 * active run or, without one, straight to the console's key buffer.
 */
#include "screen/run.h"

#include "screen/program_end.h"

namespace screen {

Run::Run(Console& console, Backend& backend)
    : console_(console), presenter_(console, backend), pace_(console, backend, *this) {}

void Run::frameDue(ShownAt at) {
  presenter_.show();
  // Called after the show, so the hook's says() is this frame's.
  if (hooks.onFrame) hooks.onFrame(*this, at);
}

void Run::keyRead(KeyRead kind, bool gotKey) {
  if (hooks.onRead) hooks.onRead(*this, kind, gotKey);
}

std::string pollKey() {
  if (g_active.run) return g_active.run->poll();
  return active().keys().pop();
}

std::string waitForKey() {
  if (g_active.run) return g_active.run->waitKey();
  if (active().keys().empty()) throw NoMoreInput{};
  return active().keys().pop();
}

}  // namespace screen
