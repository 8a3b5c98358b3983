/*
 * Turns key names, browser key events and typed text into the strings a key read returns. The
 * lookups by name share one table, and text goes through a conversion to ASCII or Shift-JIS. A
 * page's press is looked up as a named key first and then tried as text, but a press under
 * composition is read by its place on the keyboard. An empty result means there is no key to
 * deliver, while kOther stands for a press that has no code of its own.
 */
#include "screen/keys.h"

#include <algorithm>
#include <cstdint>

#include "screen/font.h"
#include "screen/utf8.h"

namespace screen::keys {

using namespace std::string_view_literals;

// Codes that begin with NUL need the sv suffix: a string_view made from a plain literal would stop
// at the NUL and come out empty. The views point at string literals, so they stay valid for the
// whole run.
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
      {"f5", "F5", "F5", "\0\x3f"sv},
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

std::vector<std::string> fromText(std::string_view utf8) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    // next moves i past the character it reads, and the loop has no other advance. start keeps
    // where the character began, so that its bytes can be cut out for the Shift-JIS conversion
    // below.
    const char32_t cp = utf8::next(utf8, i);
    if (cp == utf8::kInvalid) continue;
    // Full-width U+FF01..U+FF5E: its half-width twin is 0x21 + the distance.
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // Full-width A is U+FF21, 0x20 past U+FF01, so it gives 0x21 + 0x20 = 0x41, the ASCII 'A'.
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
    if (!sjis.empty() && sjis.size() <= 2 && sjis.find('?') == std::string::npos)
      keys.push_back(std::move(sjis));
  }
  return keys;
}

namespace {

// field is a pointer to the member to compare, which lets one loop serve all three lookups. Empty
// values are turned away first, since they would otherwise match rows with an empty page, such as
// keypad-enter.
template <typename Field>
std::string find(std::string_view value, Field field) {
  if (value.empty()) return {};
  for (const Named& n : table())
    if (n.*field == value) return std::string(n.code);
  return {};
}

}  // namespace

std::string byName(std::string_view name) { return find(name, &Named::name); }
std::string byPageName(std::string_view page) { return find(page, &Named::page); }
std::string bySdlName(std::string_view sdl) { return find(sdl, &Named::sdl); }

bool isNoPress(std::string_view key) {
  static constexpr std::string_view kNoPress[] = {
      // modifiers alone
      "Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn", "FnLock", "Symbol",
      "SymbolLock", "CapsLock", "NumLock", "ScrollLock",
      // an input method's own keys: composing, and switching its mode
      "Dead", "Process", "Unidentified", "Compose", "Zenkaku", "Hankaku", "ZenkakuHankaku", "KanaMode",
      "KanjiMode", "Hiragana", "Katakana", "HiraganaKatakana", "Romaji", "Alphanumeric", "Eisu", "Convert",
      "NonConvert", "HangulMode", "HanjaMode", "JunjaMode", "ModeChange"};
  return key.empty() || std::find(std::begin(kNoPress), std::end(kNoPress), key) != std::end(kNoPress);
}

std::string fromPhysical(std::string_view code, bool shift) {
  // Gives the last character when code is the prefix plus exactly one more, otherwise NUL, which
  // fails the range tests below. "Digit7" gives '7' and "NumpadEnter" gives NUL, so it falls
  // through to its own test.
  const auto tail = [&](std::string_view prefix) -> char {
    return code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix ? code.back() : '\0';
  };
  if (const char c = tail("Key"); c >= 'A' && c <= 'Z')
    return std::string(1, shift ? c : static_cast<char>(c - 'A' + 'a'));
  // A shifted digit is a sign whose place differs between layouts.
  if (const char c = tail("Digit"); c >= '0' && c <= '9') return shift ? std::string(kOther) : std::string(1, c);
  if (const char c = tail("Numpad"); c >= '0' && c <= '9') return std::string(1, c);
  if (code == "NumpadEnter") return byName("keypad-enter");
  if (code == "Space") return byName("space");
  static constexpr std::string_view kSwitches[] = {"Lang1", "Lang2", "Lang3", "Lang4", "Lang5", "KanaMode",
                                                    "Convert", "NonConvert", "CapsLock", "NumLock", "ScrollLock",
                                                    "Fn", "FnLock"};
  // Switches and sided modifiers must be ruled out before the last line, which would turn them
  // into kOther and so into a key press.
  if (code.empty() || std::find(std::begin(kSwitches), std::end(kSwitches), code) != std::end(kSwitches)) return {};
  // ShiftLeft, ControlRight, AltLeft, MetaRight, ...
  for (std::string_view side : {"Left", "Right"})
    if (code.size() > side.size() && code.substr(code.size() - side.size()) == side &&
        isNoPress(code.substr(0, code.size() - side.size())))
      return {};
  // Codes such as "Enter", "ArrowLeft" and "F5" are spelled like the page's key names, so the same
  // lookup serves. "ArrowLeft" gets past the side test above because "Arrow" is not in the list of
  // isNoPress.
  if (std::string named = byPageName(code); !named.empty()) return named;
  return std::string(kOther);
}

std::string fromPage(std::string_view key, std::string_view code, bool shift, bool composing) {
  // This has to come before isNoPress, whose list also holds "Process" and would drop the press.
  if (composing || key == "Process") return fromPhysical(code, shift);
  if (isNoPress(key)) return {};
  if (std::string named = byPageName(key); !named.empty()) return named;
  // One character is typed text; a longer name is a key that types none.
  if (utf8::length(key) == 1)
    if (const std::vector<std::string> typed = fromText(key); !typed.empty()) return typed.front();
  // A single character that fromText leaves out, such as one Shift-JIS cannot hold, ends here too.
  return std::string(kOther);
}

// Counts from 1 in either case, so 'c' and 'C' both give 3.
std::string control(char letter) {
  if (letter >= 'a' && letter <= 'z') return std::string(1, static_cast<char>(letter - 'a' + 1));
  if (letter >= 'A' && letter <= 'Z') return std::string(1, static_cast<char>(letter - 'A' + 1));
  return {};
}

}  // namespace screen::keys
