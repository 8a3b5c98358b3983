// How a run ends from any call depth: the host catches these and exits.
#pragma once

namespace screen {

// Thrown by PsEND and for a closed window.
struct ProgramEnd {};
// Thrown while the program waits for a key that will never come: by a
// backend with no more to bring (a finished key script), or by a wait on a
// console with no run (screen/run.h).
struct NoMoreInput {};

}  // namespace screen
