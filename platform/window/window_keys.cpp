#include "platform/window/window_keys.h"

#include <string>
#include <utility>
#include <vector>

#include "screen/keys.h"
#include "screen/utf8.h"

namespace platform::window {

using screen::KeyBuffer;
namespace keys = screen::keys;

namespace {

// A modifier alone or an input method's switch, by the key table's list.
bool isNoPress(const SDL_Keysym& key) {
  return keys::isNoPressSdl(SDL_GetKeyName(key.sym), static_cast<int>(key.scancode));
}

// A code that types no character: added at once, no text follows it.
bool isControlCode(const std::string& code) {
  const auto b = static_cast<unsigned char>(code[0]);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string keyOfPress(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  const Uint16 mod = key.mod;
  if (isNoPress(key)) return {};
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool altGr = (mod & KMOD_MODE) != 0;
  const bool alt = (mod & KMOD_ALT) != 0 && !altGr;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const std::string named = keys::bySdlName(SDL_GetKeyName(sym));
  if (ctrl || alt) {
    // Ctrl with a letter is the window's (Ctrl+C copies), never the lesson's.
    if (ctrl && sym >= SDLK_a && sym <= SDLK_z) return {};
    // Else the press is a key of its own, never the character it would type.
    return !named.empty() && isControlCode(named) ? named : std::string(keys::kOther);
  }
  if (!named.empty()) return named;
  // AltGr types a key's third character, which only the layout knows.
  if (altGr) return std::string(keys::kOther);
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const bool capital = shift != ((mod & KMOD_CAPS) != 0);
    return keys::fromPhysical(std::string("Key") + static_cast<char>(sym - SDLK_a + 'A'), capital);
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return keys::fromPhysical(std::string("Digit") + static_cast<char>(sym), shift);
  if ((mod & KMOD_NUM) != 0 && sym >= SDLK_KP_1 && sym <= SDLK_KP_0) {
    const char digit = sym == SDLK_KP_0 ? '0' : static_cast<char>('1' + sym - SDLK_KP_1);
    return keys::fromPhysical(std::string("Numpad") + digit, false);
  }
  // A sign: unshifted, the key's own; shifted, one only the layout knows.
  if (sym >= 0x20 && sym < 0x7F) return shift ? std::string(keys::kOther) : std::string(1, static_cast<char>(sym));
  // A layout of another script names its keys by their characters.
  if (sym > 0x7F && sym < SDLK_SCANCODE_MASK && !shift)
    if (const std::vector<std::string> typed = keys::fromText(screen::utf8::encode(static_cast<char32_t>(sym))); typed.size() == 1) return typed.front();
  return std::string(keys::kOther);
}

void KeyReader::add(KeyBuffer& keys, std::string key) const {
  if (repeating_)
    keys.pushRepeat(std::move(key));
  else
    keys.push(std::move(key));
}

void KeyReader::endBatch(KeyBuffer& keys) {
  if (pending_.empty()) return;
  const bool repeat = repeating_;
  repeating_ = pendingRepeat_;
  add(keys, std::move(pending_));
  repeating_ = repeat;
  pending_.clear();
}

KeyReader::Action KeyReader::take(const SDL_Event& event, KeyBuffer& keys) {
  if (event.type != SDL_TEXTINPUT) endBatch(keys);
  switch (event.type) {
    case SDL_QUIT: return Action::Close;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return Action::Close;
        case SDL_WINDOWEVENT_SIZE_CHANGED: return Action::Resized;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: return Action::Repaint;
        default: return Action::None;
      }
    case SDL_KEYDOWN: {
      const SDL_Keycode sym = event.key.keysym.sym;
      const Uint16 mod = event.key.keysym.mod;
      if (isNoPress(event.key.keysym)) return Action::None;
      const bool alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;
      const bool ctrl = (mod & KMOD_CTRL) != 0;
      repeating_ = event.key.repeat != 0;
      // Whatever text comes with Ctrl or Alt is not the key.
      dropText_ = ctrl || alt;
      if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)))
        return repeating_ ? Action::None : Action::ToggleFullscreen;
      if (ctrl && !alt && sym == SDLK_c) return repeating_ ? Action::None : Action::CopyTable;
      std::string key = keyOfPress(event.key.keysym);
      if (key.empty()) return Action::None;
      if (ctrl || alt || (isControlCode(key) && key != keys::kOther)) {
        add(keys, std::move(key));
        return Action::None;
      }
      // Typed at the end of the batch, unless its text names it first (a
      // sign only the layout knows, say).
      pending_ = std::move(key);
      pendingRepeat_ = repeating_;
      return Action::None;
    }
    case SDL_TEXTINPUT: {
      // Text input is off, so none should come; should some come all the
      // same, one character of it (a full-width Ａ, １, ９ too) names its
      // press, and more (a phrase an input method composed) is no key: the
      // press that committed it has already counted.
      if (std::exchange(dropText_, false)) {
        pending_.clear();
        return Action::None;
      }
      std::vector<std::string> typed = keys::fromText(event.text.text);
      if (typed.size() != 1) {
        endBatch(keys);
        return Action::None;
      }
      if (!pending_.empty()) repeating_ = pendingRepeat_;
      pending_.clear();
      add(keys, std::move(typed.front()));
      repeating_ = false;
      return Action::None;
    }
    default: return Action::None;
  }
}

}  // namespace platform::window
