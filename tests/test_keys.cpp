// The keys the program reads: the key buffer, the one table of key codes,
// and how the window's events and the page's key presses become keys.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/keys.h"
#include "screen/utf8.h"
#include "platform/window/window_keys.h"

namespace {

using platform::window::KeyReader;
using Action = KeyReader::Action;
using namespace std::string_literals;

// Names each parameterised test after its case's name field instead of a running number.
// GoogleTest takes only ASCII letters, digits and underscores in such a name and wants it unique
// within one instantiation, which is why the case names are run together as single words. It works
// for any case type with a name member that converts to std::string.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

// --- the buffer

TEST(KeyBuffer, HoldsKeysInOrderAndDropsWhenFull) {
  screen::KeyBuffer keys;
  // Twenty pushes, "a" to "t": the first sixteen ("a" to "p") are taken and the last four must
  // report false. A full buffer refuses the new key; it does not push out an old one.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(keys.push(std::string(1, static_cast<char>('a' + i))), i < 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(keys.pop(), std::string(1, static_cast<char>('a' + i)));
  // An empty buffer pops as the empty string, so an empty string cannot also stand for a key.
  EXPECT_EQ(keys.pop(), "");
}

// A key held down must not fill the buffer faster than the program reads it, so a repeat is taken
// only when nothing waits.
TEST(KeyBuffer, RepeatsJoinOnlyAnEmptyBuffer) {
  screen::KeyBuffer keys;
  EXPECT_TRUE(keys.pushRepeat("a"));
  // The first repeat is still unread, so this one is refused and the size stays 1. Once the pop
  // empties the buffer, the same key is accepted again.
  EXPECT_FALSE(keys.pushRepeat("a"));
  EXPECT_EQ(keys.size(), 1u);
  keys.pop();
  EXPECT_TRUE(keys.pushRepeat("a"));
}

// --- the table

// The keys that act in the lesson; no key that types no character may read
// as one of them.
const std::set<std::string> kLessonKeys = {"a", "A", "1", "9"};

// The table by its rules (screen/keys.h), so that no code can slip without
// a rule breaking: every named key its own names and its own code (Enter on
// the keypad is Enter), found by each of its names; a code is one control
// byte, the space, or NUL and a second byte; none reads as a lesson key.
TEST(KeyTable, EveryNamedKeyHasItsOwnNamesAndItsOwnCode) {
  namespace keys = screen::keys;
  // These three sets hold views, not copies, so the table's texts have to stay alive for the whole
  // loop. The codes below are copied.
  std::set<std::string_view> names, pages, sdls;
  std::set<std::string> codes;
  for (const keys::Named& n : keys::table()) {
    SCOPED_TRACE(std::string(n.name));
    // A std::string keeps the length of the code. An extended key's code begins with NUL, so
    // handled as a C string it would look empty.
    const std::string code(n.code);
    EXPECT_TRUE(names.insert(n.name).second) << "name twice";
    // A key may have no page name. Such entries are skipped, since a second empty name would
    // otherwise count as a duplicate.
    if (!n.page.empty()) {
      EXPECT_TRUE(pages.insert(n.page).second) << "page name twice";
      EXPECT_EQ(keys::fromPage(n.page), code) << "by its page name";
    }
    // Unlike the page name, the SDL name is required in practice: two entries that left it empty
    // would fail here as a duplicate.
    EXPECT_TRUE(sdls.insert(n.sdl).second) << "SDL name twice";
    EXPECT_EQ(keys::byName(n.name), code);
    EXPECT_EQ(keys::bySdlName(n.sdl), code) << "by its SDL name";
    // The keypad's Enter is compared with Enter's code and kept out of the set, so the test passes
    // whichever of the two comes first in the table.
    if (n.name != "keypad-enter") {
      EXPECT_TRUE(codes.insert(code).second) << "a code another key has";
    } else {
      EXPECT_EQ(code, keys::byName("enter"));
    }
    // The cast matters where char is signed: a byte such as 0xB1 would be negative there, hence
    // below 0x20, and would pass as a control code.
    const bool control = code.size() == 1 && (static_cast<unsigned char>(code[0]) < 0x20 || code[0] == 0x7F);
    // The second byte must not be zero, which keeps NUL NUL, the result the cases below expect for
    // a key without a code of its own, from belonging to a named key.
    const bool extended = code.size() == 2 && code[0] == '\0' && code[1] != '\0';
    EXPECT_TRUE(control || extended || code == " ") << "not a key code";
    EXPECT_EQ(kLessonKeys.count(code), 0u) << "reads as a lesson key";
    EXPECT_NE(code, keys::kOther) << "reads as an unnamed key";
  }
  // The code shared by unnamed keys is not in the table, so the loop does not cover it; it must
  // not act as a lesson key either.
  EXPECT_EQ(kLessonKeys.count(std::string(keys::kOther)), 0u);
}

// Enter, Tab, Backspace and Escape are ASCII's own control codes; Delete is
// 0x7F and types no text.
TEST(KeyTable, AsciiKeysKeepAsciiCodes) {
  namespace keys = screen::keys;
  EXPECT_EQ(keys::byName("enter"), "\r");
  EXPECT_EQ(keys::byName("tab"), "\t");
  EXPECT_EQ(keys::byName("backspace"), "\b");
  EXPECT_EQ(keys::byName("esc"), "\x1b");
  EXPECT_EQ(keys::byName("delete"), "\x7f");
  EXPECT_TRUE(keys::fromText("\x7f").empty()) << "Delete is no typed text";
}

// Typed text gives no control code (those come from the table), and every
// full-width Latin letter, digit and sign (U+FF01 .. U+FF5E) its half-width
// key (0x21 .. 0x7E).
TEST(KeyTable, TypedTextHasNoControlCodesAndFullWidthIsHalfWidth) {
  // The string is built with an explicit length of one, so for c = 0 it holds a real NUL byte and
  // is not empty.
  for (int c = 0; c < 0x20; ++c) EXPECT_TRUE(screen::keys::fromText(std::string(1, static_cast<char>(c))).empty()) << c;
  for (char32_t cp = 0xFF01; cp <= 0xFF5E; ++cp) {
    // The two ranges run in parallel, so the offset carries over: U+FF11 (full-width 1) is 0x10
    // past U+FF01, and 0x21 + 0x10 = 0x31, the digit "1".
    const std::string want(1, static_cast<char>(0x21 + (cp - 0xFF01)));
    EXPECT_EQ(screen::keys::fromText(screen::utf8::encode(cp)), std::vector<std::string>{want})
        << std::hex << static_cast<unsigned>(cp);
  }
}

// One key press as a browser reports it, and the key the program should read for it.
struct PageCase {
  const char* name;
  const char* key;   // KeyboardEvent.key
  const char* code;  // KeyboardEvent.code
  // Needed while an input method composes: the key is then reported as "Process", so only the
  // place and Shift can tell "a" from "A".
  bool shift;
  bool composing;  // isComposing or keyCode 229
  // Empty means that the press gives no key at all; two NULs mean that some key was pressed which
  // has no code of its own.
  std::string expected;
};
// GoogleTest finds this overload by argument type and uses it to describe a failing case; without
// it the struct would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageKeys : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageKeys, BecomeTheProgramsKeys) {
  const PageCase& c = GetParam();
  // The table test looks keys up by page name alone; here the place, Shift and the composing flag
  // go along, and they decide the result when the name does not.
  EXPECT_EQ(screen::keys::fromPage(c.key, c.code, c.shift, c.composing), c.expected);
}

// Expected values that contain NUL carry the s suffix. Without it the literal would stop at its
// first NUL and become the empty string, turning "some key" into "no key". With the composing flag
// set the place wins even over a usable key name, as in the case with a full-width letter and
// KeyA. Shift with a composing digit gives two NULs, not the digit, so it cannot be taken for a
// "1".
INSTANTIATE_TEST_SUITE_P(
    Page, PageKeys,
    ::testing::Values(
        PageCase{"Letter", "a", "KeyA", false, false, "a"}, PageCase{"Capital", "A", "KeyA", true, false, "A"},
        PageCase{"Digit", "1", "Digit1", false, false, "1"}, PageCase{"Space", " ", "Space", false, false, " "},
        PageCase{"HalfWidthKana", "ｱ", "KeyA", false, false, "\xB1"},
        PageCase{"Enter", "Enter", "Enter", false, false, "\r"},
        PageCase{"Insert", "Insert", "Insert", false, false, "\0\x52"s},
        PageCase{"UnnamedKeyIsStillAKey", "AudioVolumeUp", "AudioVolumeUp", false, false, "\0\0"s},
        PageCase{"CharacterShiftJisCannotHold", "é", "KeyE", false, false, "\0\0"s},
        PageCase{"Hiragana", "あ", "KeyA", false, false, "\x82\xA0"},
        PageCase{"ShiftAlone", "Shift", "ShiftLeft", true, false, ""},
        PageCase{"SuperAlone", "Super", "MetaLeft", false, false, ""},
        PageCase{"DeadKey", "Dead", "Quote", false, false, ""},
        // An input method in full-width mode types these.
        PageCase{"FullWidthLetter", "ａ", "KeyA", false, false, "a"},
        PageCase{"FullWidthCapital", "Ａ", "KeyA", true, false, "A"},
        PageCase{"FullWidthOne", "１", "Digit1", false, false, "1"},
        PageCase{"FullWidthNine", "９", "Digit9", false, false, "9"},
        PageCase{"FullWidthSign", "！", "Digit1", true, false, "!"},
        PageCase{"IdeographicSpaceStaysItself", "　", "Space", false, false, "\x81\x40"},
        // An input method composing: the key is read by its place.
        PageCase{"ComposingLetter", "Process", "KeyA", false, true, "a"},
        PageCase{"ComposingCapital", "Process", "KeyA", true, true, "A"},
        PageCase{"ComposingOne", "Process", "Digit1", false, true, "1"},
        PageCase{"ComposingNine", "Process", "Digit9", false, true, "9"},
        PageCase{"ComposingKeypadNine", "Process", "Numpad9", false, true, "9"},
        PageCase{"ComposingEnter", "Process", "Enter", false, true, "\r"},
        PageCase{"ComposingShiftedDigitIsSomeKey", "Process", "Digit1", true, true, "\0\0"s},
        PageCase{"ComposingOtherKeyIsSomeKey", "Process", "Semicolon", false, true, "\0\0"s},
        PageCase{"ProcessWithoutTheFlag", "Process", "KeyA", false, false, "a"},
        PageCase{"ComposingWithAKeyNameStillByPlace", "ａ", "KeyA", false, true, "a"},
        PageCase{"ComposingShiftAlone", "Process", "ShiftLeft", true, true, ""},
        // The input method's own switches start nothing.
        PageCase{"ZenkakuHankaku", "Zenkaku", "Backquote", false, false, ""},
        PageCase{"KanaSwitch", "KanaMode", "KanaMode", false, false, ""},
        PageCase{"ComposingConvert", "Process", "Convert", false, true, ""}),
    caseName<PageCase>);

// --- the window's events

SDL_Event down(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  // The scancode is looked up in SDL's current key map. A symbol the map does not hold, such as
  // the character 0x3042, gets SDL_SCANCODE_UNKNOWN, so the reader has only the symbol to go by.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event held(SDL_Keycode sym) { return down(sym, KMOD_NONE, true); }
// A key that SDL knows only by its place on the keyboard.
SDL_Event at(SDL_Scancode place) {
  SDL_Event e = down(SDL_SCANCODE_TO_KEYCODE(place));
  // Sets the place directly, because the reverse lookup in down() finds it only if the key map
  // holds that symbol.
  e.key.keysym.scancode = place;
  return e;
}
SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the array holds. strncpy fills the rest with zeros, so the
  // short texts used here are terminated.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}
// What an input method shows while it composes.
SDL_Event editing(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
  return e;
}
SDL_Event windowEvent(SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(what);
  return e;
}
SDL_Event quitEvent() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

// A run of window events and the keys that should come out of it. Presses and texts are separate
// events, so their order in the list is part of the case.
struct KeyCase {
  const char* name;
  std::vector<SDL_Event> events;  // one batch
  std::vector<std::string> keys;  // what the program reads, in order
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeysTyped : public ::testing::TestWithParam<KeyCase> {};

// Each case gets its own reader and buffer, so nothing remembered from an earlier press can leak
// into the next case.
TEST_P(KeysTyped, ReachTheProgramAsItsKeyReadReturnsThem) {
  KeyReader reader;
  screen::KeyBuffer buffer;
  // Nothing is popped between events, so a key from an early event still waits when a later repeat
  // arrives. The returned action is ignored here; the WindowEvents cases check it.
  for (const SDL_Event& e : GetParam().events) reader.take(e, buffer);
  // The batch has to be closed before the buffer is read. AltGr with Q counts as "@" if its text
  // follows and as some key if none does, and only the end of the batch settles that none is
  // coming.
  reader.endBatch(buffer);
  // All keys are read after the whole batch, so a case may expect at most the sixteen that the
  // buffer holds; beyond that they would be dropped.
  std::vector<std::string> read;
  while (!buffer.empty()) read.push_back(buffer.pop());
  EXPECT_EQ(read, GetParam().keys);
}

// A press and the text that follows it make one key: 9 followed by a full-width 9 reads as a
// single "9". Text with no press before it counts only when it is a single character, so the
// four-character phrase gives nothing. Ctrl with a letter gives no key and swallows its text too,
// while Ctrl or Alt with a digit gives two NULs. In the repeat cases "a", held "a", "b" reads as
// "a", "b": the repeat finds a key waiting and is dropped, but the fresh press is queued.
INSTANTIATE_TEST_SUITE_P(
    Window, KeysTyped,
    ::testing::Values(
        KeyCase{"EnterIsCarriageReturn", {down(SDLK_RETURN)}, {"\r"}},
        KeyCase{"KeypadEnterToo", {down(SDLK_KP_ENTER)}, {"\r"}},
        KeyCase{"ControlKeys", {down(SDLK_ESCAPE), down(SDLK_BACKSPACE), down(SDLK_TAB)}, {"\x1b", "\b", "\t"}},
        KeyCase{"Arrows", {down(SDLK_UP), down(SDLK_DOWN), down(SDLK_RIGHT), down(SDLK_LEFT)},
                {"\x1e", "\x1f", "\x1c", "\x1d"}},
        // Keys come from the presses: text input is off.
        KeyCase{"LettersDigitsAndSpaceFromThePressAlone",
                {down(SDLK_a), down(SDLK_a, KMOD_LSHIFT), down(SDLK_1), down(SDLK_9), down(SDLK_SPACE)},
                {"a", "A", "1", "9", " "}},
        KeyCase{"CapsLockTurnsTheCase", {down(SDLK_a, KMOD_CAPS), down(SDLK_a, KMOD_CAPS | KMOD_RSHIFT)}, {"A", "a"}},
        KeyCase{"KeypadDigitsWithNumLock", {down(SDLK_KP_1, KMOD_NUM), down(SDLK_KP_9, KMOD_NUM), down(SDLK_KP_9)},
                {"1", "9", "\0\0"s}},
        KeyCase{"AnUnshiftedSignIsItself", {down(SDLK_MINUS), down(SDLK_SEMICOLON)}, {"-", ";"}},
        KeyCase{"AShiftedDigitOrSignIsSomeKey", {down(SDLK_1, KMOD_LSHIFT), down(SDLK_MINUS, KMOD_RSHIFT)},
                {"\0\0"s, "\0\0"s}},
        KeyCase{"ALetterOfAnotherScriptByItsCharacter", {down(0x3042)}, {"\x82\xA0"}},
        // What an input method left on would send: its composing and its
        // commits never replace the presses.
        KeyCase{"InputMethodComposingLettersReadAsTheirKeys",
                {down(SDLK_a), editing("あ"), down(SDLK_a, KMOD_LSHIFT), editing("あA")}, {"a", "A"}},
        KeyCase{"InputMethodCommitIsNoKeyOfItsOwn", {down(SDLK_RETURN), text("あA")}, {"\r"}},
        KeyCase{"FullWidthDigitsNameTheirPresses", {down(SDLK_9), text("９"), down(SDLK_1), text("１")}, {"9", "1"}},
        KeyCase{"FullWidthCapitalNamesItsPress", {down(SDLK_a, KMOD_LSHIFT), text("Ａ")}, {"A"}},
        KeyCase{"InputMethodSwitchesAreNoKeys",
                {at(SDL_SCANCODE_LANG1), at(SDL_SCANCODE_LANG2), at(SDL_SCANCODE_INTERNATIONAL2),
                 at(SDL_SCANCODE_INTERNATIONAL4), at(SDL_SCANCODE_INTERNATIONAL5)},
                {}},
        KeyCase{"FullWidthDigitAloneAsItsHalfWidthKey", {text("１")}, {"1"}},
        KeyCase{"HalfWidthKanaIsOneByte", {text("ｱ")}, {"\xB1"}},
        KeyCase{"APhraseIsNoKey", {text("aＱ1あ")}, {}},
        KeyCase{"TextNoKeyHoldsLeavesThePress", {down(SDLK_e), text("é")}, {"e"}},
        KeyCase{"KeysWithoutCharacters",
                {down(SDLK_DELETE), down(SDLK_INSERT), down(SDLK_HOME), down(SDLK_END), down(SDLK_PAGEUP),
                 down(SDLK_PAGEDOWN), down(SDLK_F1), down(SDLK_F10), down(SDLK_F12)},
                {"\x7f", "\0\x52"s, "\0\x47"s, "\0\x4f"s, "\0\x49"s, "\0\x51"s, "\0\x3b"s, "\0\x44"s, "\0\x86"s}},
        KeyCase{"AnUnnamedKeyIsStillAKey", {down(SDLK_VOLUMEUP)}, {"\0\0"s}},
        // Ctrl with a letter is the window's own, with or without its text.
        KeyCase{"CtrlWithALetterIsNoKey",
                {down(SDLK_a, KMOD_LCTRL), text("a"), down(SDLK_z, KMOD_RCTRL), down(SDLK_c, KMOD_LCTRL),
                 down(SDLK_q, KMOD_LCTRL | KMOD_LSHIFT), text("Q")},
                {}},
        KeyCase{"CtrlOrAltWithADigitIsNoDigit",
                {down(SDLK_1, KMOD_LCTRL), down(SDLK_1, KMOD_LALT), text("1"), down(SDLK_9, KMOD_RALT), text("9")},
                {"\0\0"s, "\0\0"s, "\0\0"s}},
        KeyCase{"AltWithALetterIsNoLetter", {down(SDLK_a, KMOD_LALT), text("a")}, {"\0\0"s}},
        KeyCase{"AltGrTypesItsText", {down(SDLK_q, KMOD_RALT | KMOD_MODE), text("@")}, {"@"}},
        KeyCase{"AltGrWithoutTextIsSomeKey", {down(SDLK_q, KMOD_RALT | KMOD_MODE)}, {"\0\0"s}},
        KeyCase{"ModifiersAloneAreNoKeys",
                {down(SDLK_LSHIFT), down(SDLK_RCTRL), down(SDLK_LALT), down(SDLK_LGUI), down(SDLK_CAPSLOCK)},
                {}},
        KeyCase{"FullscreenKeysAreNoKeys",
                {down(SDLK_F11), down(SDLK_RETURN, KMOD_LALT), down(SDLK_KP_ENTER, KMOD_RALT)}, {}},
        KeyCase{"ARepeatWaitsForAnEmptyBuffer", {down(SDLK_a), held(SDLK_a)}, {"a"}},
        KeyCase{"ARepeatWithItsTextWaitsToo", {down(SDLK_a), text("a"), held(SDLK_a), text("a")}, {"a"}},
        KeyCase{"ARepeatJoinsAnEmptyBuffer", {held(SDLK_RIGHT)}, {"\x1c"}},
        KeyCase{"RepeatsNeverPileUp", {down(SDLK_RIGHT), held(SDLK_RIGHT), held(SDLK_RIGHT)}, {"\x1c"}},
        KeyCase{"AHeldKeyWithoutTextRepeatsLikeOthers", {down(SDLK_VOLUMEUP), held(SDLK_VOLUMEUP)}, {"\0\0"s}},
        KeyCase{"AFreshPressAfterARepeatIsQueued", {down(SDLK_a), held(SDLK_a), down(SDLK_b)}, {"a", "b"}}),
    caseName<KeyCase>);

// One event and what the window is asked to do about it; Action::None covers plain keys as well as
// ignored events.
struct ActionCase {
  const char* name;
  SDL_Event event;
  Action action;
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class WindowEvents : public ::testing::TestWithParam<ActionCase> {};

TEST_P(WindowEvents, AskTheWindowForWhatTheyMean) {
  KeyReader reader;
  screen::KeyBuffer buffer;
  // Only the returned action is checked. That F11 and Alt+Enter also leave no key behind is
  // covered by the KeysTyped cases.
  EXPECT_EQ(reader.take(GetParam().event, buffer), GetParam().action);
}

// A held F11 or Ctrl+C arrives as repeats, which must give None; otherwise holding F11 would flip
// the window back and forth. Shift does not prevent the copy, but Alt does.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowEvents,
    ::testing::Values(ActionCase{"QuitEnds", quitEvent(), Action::Close},
                      ActionCase{"CloseButtonEnds", windowEvent(SDL_WINDOWEVENT_CLOSE), Action::Close},
                      ActionCase{"F11Toggles", down(SDLK_F11), Action::ToggleFullscreen},
                      ActionCase{"AltEnterToggles", down(SDLK_RETURN, KMOD_LALT), Action::ToggleFullscreen},
                      ActionCase{"HeldF11TogglesOnce", held(SDLK_F11), Action::None},
                      ActionCase{"PlainEnterIsAKey", down(SDLK_RETURN), Action::None},
                      ActionCase{"CtrlCCopies", down(SDLK_c, KMOD_LCTRL), Action::CopyTable},
                      ActionCase{"RightCtrlShiftCCopies", down(SDLK_c, KMOD_RCTRL | KMOD_LSHIFT), Action::CopyTable},
                      ActionCase{"HeldCtrlCCopiesOnce", down(SDLK_c, KMOD_LCTRL, true), Action::None},
                      ActionCase{"CtrlAltCIsNoCopy", down(SDLK_c, KMOD_LCTRL | KMOD_LALT), Action::None},
                      ActionCase{"PlainCIsAKey", down(SDLK_c), Action::None},
                      ActionCase{"ExposedRepaints", windowEvent(SDL_WINDOWEVENT_EXPOSED), Action::Repaint},
                      ActionCase{"ResizedLaysOutAgain", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), Action::Resized}),
    caseName<ActionCase>);

}  // namespace
