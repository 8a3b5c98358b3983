/*
 * Turns a key event, named by a browser page, a physical key code or SDL, or typed as UTF-8 text,
 * into the bytes the program reads for that key. Two constant tables drive it: one maps key names
 * to codes, the other lists keys that type nothing by themselves. The page path tries the key's
 * own name first, then its text, and falls back to the physical key while an input method is
 * composing. An empty string means nothing is typed; kOther stands for a press that has no code
 * here.
 */
#include "screen/keys.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "screen/font.h"
#include "screen/utf8.h"

namespace screen::keys {

using namespace std::string_view_literals;

// Each row is the key's own name, its page name, its SDL name and its code. An empty name means
// the key can't be found through that column. Codes that start with a zero byte need the sv
// suffix: without it the view's length would stop at the zero and the code would be empty.
const std::vector<Named>& table() {
  // The extended keys' second bytes follow the usual PC scan codes.
  static const std::vector<Named> kTable = {
      {"enter", "Enter", "Return", "\r"},
      {"keypad-enter", "", "Keypad Enter", "\r"},
      {"esc", "Escape", "Escape", "\x1b"},
      {"backspace", "Backspace", "Backspace", "\b"},
      {"tab", "Tab", "Tab", "\t"},
      {"space", " ", "Space", " "},
      {"right", "ArrowRight", "Right", "\x1c"},
      {"left", "ArrowLeft", "Left", "\x1d"},
      {"up", "ArrowUp", "Up", "\x1e"},
      {"down", "ArrowDown", "Down", "\x1f"},
      {"delete", "Delete", "Delete", "\x7f"},
      {"insert", "Insert", "Insert", "\0\x52"sv},
      {"home", "Home", "Home", "\0\x47"sv},
      {"end", "End", "End", "\0\x4f"sv},
      {"pageup", "PageUp", "PageUp", "\0\x49"sv},
      {"pagedown", "PageDown", "PageDown", "\0\x51"sv},
      {"f1", "F1", "F1", "\0\x3b"sv},
      {"f2", "F2", "F2", "\0\x3c"sv},
      {"f3", "F3", "F3", "\0\x3d"sv},
      {"f4", "F4", "F4", "\0\x3e"sv},
      {"f5", "", "F5", "\0\x3f"sv},
      {"f6", "F6", "F6", "\0\x40"sv},
      {"f7", "F7", "F7", "\0\x41"sv},
      {"f8", "F8", "F8", "\0\x42"sv},
      {"f9", "F9", "F9", "\0\x43"sv},
      {"f10", "F10", "F10", "\0\x44"sv},
      {"f12", "", "F12", "\0\x86"sv},  // the page leaves F5, F11 and F12 to the browser
      {"pause", "Pause", "Pause", "\0\x45"sv},
      {"printscreen", "PrintScreen", "PrintScreen", "\0\x37"sv},
      {"menu", "ContextMenu", "Menu", "\0\x5d"sv},
  };
  return kTable;
}

// Gives one entry per character that can be typed, in text order; characters that cannot are
// dropped, so the result may be shorter than the text or empty.
std::vector<std::string> fromText(std::string_view utf8) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    // next moves i past the character, so start..i is its UTF-8 slice, used again for the
    // Shift-JIS conversion below.
    const char32_t cp = utf8::next(utf8, i);
    if (cp == utf8::kInvalid) continue;
    // Full-width U+FF01..U+FF5E: its half-width twin is 0x21 + the distance.
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // U+FF21, the full-width A, lies 0x20 past U+FF01 and gives 0x41, the plain A. The range's
      // end, U+FF5E, gives 0x7E.
      keys.emplace_back(1, static_cast<char>(0x21 + (cp - 0xFF01)));
      continue;
    }
    if (cp < 0x80) {
      // Control characters come from the key table, not from text.
      if (cp >= 0x20 && cp < 0x7F) keys.emplace_back(1, static_cast<char>(cp));
      continue;
    }
    // Shift-JIS trail bytes are never '?', so '?' means "cannot hold".
    std::string sjis = font::sjisFromUtf8(utf8.substr(start, i - start));
    // A genuine question mark, plain or full-width, was already handled above, so one found here
    // can't be the typed character.
    if (!sjis.empty() && sjis.size() <= 2 && sjis.find('?') == std::string::npos)
      keys.push_back(std::move(sjis));
  }
  return keys;
}

namespace {

// Scans one column of the table, chosen by member pointer, and gives the code of the first match.
// No row has an empty code, so an empty result means not found.
template <typename Field>
std::string find(std::string_view value, Field field) {
  // Without this an empty page name would match the keypad-enter row, whose page column is empty,
  // and type a return.
  if (value.empty()) return {};
  for (const Named& n : table())
    if (n.*field == value) return std::string(n.code);
  return {};
}

}  // namespace

std::string byName(std::string_view name) { return find(name, &Named::name); }
std::string byPageName(std::string_view page) { return find(page, &Named::page); }
std::string bySdlName(std::string_view sdl) { return find(sdl, &Named::sdl); }

// Columns are the page's key name, the physical code, the SDL name and, for some, the keyboard
// usage. Empty columns are skipped by listed(), and rows without a usage by the zero test in
// isNoPressSdl.
const std::vector<NoPress>& noPresses() {
  // Modifiers by the side-less stem of their names ("ShiftLeft", "Left
  // Shift"); an input method's switches also by their place (the keyboard
  // usage, which SDL's scancodes are).
  static const std::vector<NoPress> kNoPress = {
      // modifiers alone
      {"Shift", "Shift", "Shift"}, {"Control", "Control", "Ctrl"}, {"Alt", "Alt", "Alt"},
      {"AltGraph", "", "ModeSwitch"}, {"Meta", "Meta", "GUI"}, {"OS", "OS", ""}, {"Super", "", ""},
      {"Hyper", "", ""}, {"Fn", "Fn", ""}, {"FnLock", "FnLock", ""}, {"Symbol", "", ""},
      {"SymbolLock", "", ""}, {"CapsLock", "CapsLock", "CapsLock"}, {"NumLock", "NumLock", "Numlock"},
      {"ScrollLock", "ScrollLock", "ScrollLock"},
      // an input method's own keys: composing, and switching its mode
      {"Dead", "", ""}, {"Process", "", ""}, {"Unidentified", "", ""}, {"Compose", "", ""},
      {"Zenkaku", "", ""}, {"Hankaku", "", ""}, {"ZenkakuHankaku", "", ""},
      {"KanaMode", "KanaMode", "", 0x88}, {"KanjiMode", "", ""}, {"Hiragana", "", ""}, {"Katakana", "", ""},
      {"HiraganaKatakana", "", ""}, {"Romaji", "", ""}, {"Alphanumeric", "", ""}, {"Eisu", "", ""},
      {"Convert", "Convert", "", 0x8A}, {"NonConvert", "NonConvert", "", 0x8B}, {"HangulMode", "", ""},
      {"HanjaMode", "", ""}, {"JunjaMode", "", ""}, {"ModeChange", "", ""},
      {"", "Lang1", "", 0x90}, {"", "Lang2", "", 0x91}, {"", "Lang3", "", 0x92}, {"", "Lang4", "", 0x93},
      {"", "Lang5", "", 0x94}};
  return kNoPress;
}

namespace {

// `name` less one of the sides before or after it.
std::string_view sideless(std::string_view name, std::initializer_list<std::string_view> prefixes,
                          std::initializer_list<std::string_view> suffixes) {
  // The strict size test keeps the result from being empty. At most one side is removed, and the
  // result is a view into the caller's text.
  for (std::string_view p : prefixes)
    if (name.size() > p.size() && name.substr(0, p.size()) == p) return name.substr(p.size());
  for (std::string_view s : suffixes)
    if (name.size() > s.size() && name.substr(name.size() - s.size()) == s) return name.substr(0, name.size() - s.size());
  return name;
}

bool listed(std::string_view value, std::string_view NoPress::*field) {
  if (value.empty()) return false;
  return std::any_of(noPresses().begin(), noPresses().end(), [&](const NoPress& n) { return n.*field == value; });
}

}  // namespace

bool isNoPress(std::string_view key) { return key.empty() || listed(key, &NoPress::page); }

// "ControlLeft" is found as "Control", while "ArrowLeft" becomes "Arrow", which is not listed, so
// the arrow stays a real key.
bool isNoPressAt(std::string_view code) {
  return code.empty() || listed(code, &NoPress::code) || listed(sideless(code, {}, {"Left", "Right"}), &NoPress::code);
}

// Unlike the two tests above, an empty name is not a no-press here; it may still be one by its
// usage.
bool isNoPressSdl(std::string_view sdlName, int usage) {
  // Zero must not be looked up: it would match the rows that give no usage.
  if (usage != 0 && std::any_of(noPresses().begin(), noPresses().end(),
                                [&](const NoPress& n) { return n.usage == usage; }))
    return true;
  // The blank in "Left " matters: "Left Shift" becomes "Shift", but the arrow key named "Left" is
  // untouched.
  return listed(sdlName, &NoPress::sdl) || listed(sideless(sdlName, {"Left ", "Right "}, {}), &NoPress::sdl);
}

// Works from the key's place alone, so letters come out as the code names them, whatever the
// layout: "KeyA" gives "a", or "A" with shift.
std::string fromPhysical(std::string_view code, bool shift) {
  // The one character after the prefix, or a zero byte, which fails the range tests below.
  // "NumpadEnter" has five characters after "Numpad", so it passes on to its own test.
  const auto tail = [&](std::string_view prefix) -> char {
    return code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix ? code.back() : '\0';
  };
  if (const char c = tail("Key"); c >= 'A' && c <= 'Z')
    return std::string(1, shift ? c : static_cast<char>(c - 'A' + 'a'));
  // A shifted digit is a sign whose place differs between layouts.
  if (const char c = tail("Digit"); c >= '0' && c <= '9') return shift ? std::string(kOther) : std::string(1, c);
  if (const char c = tail("Numpad"); c >= '0' && c <= '9') return std::string(1, c);
  // These two go by the table's own names because its page column has no "NumpadEnter" or "Space"
  // to match.
  if (code == "NumpadEnter") return byName("keypad-enter");
  if (code == "Space") return byName("space");
  if (isNoPressAt(code)) return {};
  // Works for codes spelled like the page's key names, such as "ArrowUp", "Escape" or "F1".
  if (std::string named = byPageName(code); !named.empty()) return named;
  return std::string(kOther);
}

std::string fromPage(std::string_view key, std::string_view code, bool shift, bool composing) {
  // Must come before isNoPress: "Process" is in that list, and the key would otherwise type
  // nothing instead of being read by its place.
  if (composing || key == "Process") return fromPhysical(code, shift);
  if (isNoPress(key)) return {};
  if (std::string named = byPageName(key); !named.empty()) return named;
  // One character is typed text; a longer name is a key that types none.
  if (utf8::length(key) == 1)
    if (const std::vector<std::string> typed = fromText(key); !typed.empty()) return typed.front();
  // Reached by longer names not in the table and by a single character that fromText drops, so
  // such a press still counts as a key.
  return std::string(kOther);
}

}  // namespace screen::keys
