// How a run ends from any call depth: the host catches these and exits.
#pragma once

namespace screen {

// Thrown by PsEND and for a closed window.
struct ProgramEnd {};
// Thrown by a backend that will never bring another key (a finished key
// script) while the program waits for one.
struct NoMoreInput {};

}  // namespace screen
