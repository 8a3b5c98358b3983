// SDL's keyboard and window events as the program's keys (screen/keys.h)
// and as what else they ask of the window. Knows nothing of the window
// itself, so tests feed it events without a display.
#pragma once

#include <SDL.h>

#include <string>

#include "screen/console.h"

namespace screen {

class KeyReader {
 public:
  enum class Action { None, ToggleFullscreen, Repaint, Resized, Close };
  Action take(const SDL_Event& event, KeyBuffer& keys);
  // The end of a batch of events: a key press that brought no text is
  // typed as its own code.
  void flush(KeyBuffer& keys);

 private:
  void add(KeyBuffer& keys, std::string key) const;
  // A press whose key may type text: its code, unless the text follows.
  std::string pending_;
  bool pendingRepeat_ = false;
  // The last key press was a held key repeating: its text is a repeat too.
  bool repeating_ = false;
  // Ctrl or Alt was held: the text of that press is not the key.
  bool dropText_ = false;
};

}  // namespace screen
