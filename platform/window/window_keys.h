// SDL's keyboard and window events as the program's keys (screen/keys.h)
// and as what else they ask of the window. Knows nothing of the window
// itself, so tests feed it events without a display.
//
// Keys come from key presses, never from composed text: the window keeps
// SDL's text input off, so an input method switched on composes nothing and
// a, A, 1 and 9 read as they do with it off.
#pragma once

#include <SDL.h>

#include <string>

#include "screen/key_buffer.h"

namespace platform::window {

// The key a press gives by the key table: a letter with Shift (or Caps
// Lock) for its case, a digit, a named key's code, kOther for any other key;
// "" for a modifier or an input method's switch alone, and for Ctrl with a
// letter, which is the window's own (Ctrl+C copies the table).
std::string keyOfPress(const SDL_Keysym& key);

class KeyReader {
 public:
  enum class Action { None, ToggleFullscreen, CopyTable, Repaint, Resized, Close };
  Action take(const SDL_Event& event, screen::KeyBuffer& keys);
  // The end of a batch of events: the press still waiting for its text is
  // typed as its own key.
  void endBatch(screen::KeyBuffer& keys);

 private:
  void add(screen::KeyBuffer& keys, std::string key) const;
  // A press that may yet come with its text (should text input be on after
  // all): its key, unless one character of text names it.
  std::string pending_;
  bool pendingRepeat_ = false;
  // The last key press was a held key repeating: its text is a repeat too.
  bool repeating_ = false;
  // Ctrl or Alt was held: the text of that press is not the key.
  bool dropText_ = false;
};

}  // namespace platform::window
