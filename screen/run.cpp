/*
 * Key reads go to the active run when there is one, otherwise straight to the active console's key
 * buffer, without waiting.
 */
#include "screen/run.h"

#include "screen/program_end.h"

namespace screen {

Run::Run(Console& console, Backend& backend)
    : console_(console), pace_(*this, backend) {}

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
