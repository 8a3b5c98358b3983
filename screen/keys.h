// The keys the program reads, one table for the window, the page and the
// snapshot tool. A key is the text a key read returns: a typed character
// as its ASCII byte or Shift-JIS code; Enter, Escape, Backspace, Tab and the
// arrows as control codes; Delete as 0x7F; the other keys that type no
// character as a NUL and a second byte. A modifier alone and an input
// method's switches are no press at all (one list, below). No key that types no character can
// read as a character of the lesson's ("a", "A", "1", "9").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace screen::keys {

struct Named {
  std::string_view name;  // for people and the snapshot tool
  std::string_view page;  // the browser's KeyboardEvent.key
  std::string_view sdl;   // SDL_GetKeyName's name
  std::string_view code;  // what the key read returns
};

// Every key with a name and a code of its own.
const std::vector<Named>& table();

// Any other key that types no character (a dead key, a media key, Alt with
// a key): read as NUL NUL.
inline constexpr std::string_view kOther{"\0\0", 2};

// Typed text as keys, one per character: ASCII as its byte, a full-width
// Latin letter, digit or sign (U+FF01..U+FF5E, what an input method types in
// full-width mode) as its half-width key, anything else as its Shift-JIS
// code; control characters and characters Shift-JIS cannot hold are left
// out.
std::vector<std::string> fromText(std::string_view utf8);

// A key press read by its place on the keyboard, as the browser's
// KeyboardEvent.code names it ("KeyA", "Digit1", "Numpad9", "Enter"), for a
// press an input method has taken: a letter with Shift for its case, a
// digit, a named key's code, kOther for any other key; "" for a modifier or
// an input method's own switch.
std::string fromPhysical(std::string_view code, bool shift);

// A named key's code by its name, page name or SDL name; "" when unnamed.
std::string byName(std::string_view name);
std::string byPageName(std::string_view page);
std::string bySdlName(std::string_view sdl);

// The key a page's key press gives, from its KeyboardEvent.key: a typed
// character, a named key's code, kOther for any other key; "" for a
// modifier alone or an input method's own switch. A press an input method
// is composing (`composing`, or key "Process") is read by its `code` and
// `shift` instead, as fromPhysical does.
std::string fromPage(std::string_view key, std::string_view code = {}, bool shift = false,
                     bool composing = false);

// The keys that are no press of their own: a modifier alone, an input
// method's switch (半角/全角, かな, 変換), composing. Each by the names it
// has: the page's KeyboardEvent.key, its place as KeyboardEvent.code names
// it (a modifier less "Left" or "Right"), SDL's key name (less "Left " or
// "Right "), and its keyboard usage where only that names it (0: none).
struct NoPress {
  std::string_view page, code, sdl;
  int usage = 0;
};
const std::vector<NoPress>& noPresses();

// Whether a key is no press: by the page's KeyboardEvent.key ("" too), by
// its place as KeyboardEvent.code names it, or by SDL's name of its key and
// the keyboard usage of its place (SDL's scancode).
bool isNoPress(std::string_view key);
bool isNoPressAt(std::string_view code);
bool isNoPressSdl(std::string_view sdlName, int usage);

}  // namespace screen::keys
