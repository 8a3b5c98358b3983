#include "screen/window.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "screen/font.h"

namespace screen {

namespace {

// Behind wall time by more than this (a stalled machine, a stopped
// process), the rate starts afresh instead of racing to catch up.
constexpr std::chrono::milliseconds kMaxLag{50};

// Left to itself, SDL falls back on drivers that show nothing (offscreen)
// and on the way prints the probes' complaints. Unless the user names a
// driver, ask only for the desktops the environment points at.
void chooseVideoDriver() {
  const char* named = std::getenv("SDL_VIDEODRIVER");
  if (named && *named) return;
  std::string drivers;
  if (const char* d = std::getenv("DISPLAY"); d && *d) drivers = "x11";
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
    drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty()) throw std::runtime_error("no display (DISPLAY is not set)");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// SDL hands the title to X in the encoding of the C library's locale; the
// title is UTF-8, so the window is made under a UTF-8 character type.
class Utf8Ctype {
 public:
  Utf8Ctype() {
    if (const char* old = std::setlocale(LC_CTYPE, nullptr)) old_ = old;
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~Utf8Ctype() { std::setlocale(LC_CTYPE, old_.c_str()); }
  Utf8Ctype(const Utf8Ctype&) = delete;
  Utf8Ctype& operator=(const Utf8Ctype&) = delete;

 private:
  std::string old_ = "C";
};

std::size_t utf8Length(std::uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::vector<std::string> keysFromText(std::string_view utf8) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t n = std::min(utf8Length(lead), utf8.size() - i);
    const std::string_view piece = utf8.substr(i, n);
    i += n;
    if (lead < 0x80) {
      // Control characters come from key codes, not from text.
      if (lead >= 0x20 && lead < 0x7F) keys.emplace_back(piece);
      continue;
    }
    std::string sjis = font::sjisFromUtf8(piece);
    if (!sjis.empty() && sjis.size() <= 2 && sjis.find('?') == std::string::npos)
      keys.push_back(std::move(sjis));
  }
  return keys;
}

std::string controlKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "\r";
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    case SDLK_UP: return "\x1e";
    case SDLK_DOWN: return "\x1f";
    case SDLK_RIGHT: return "\x1c";
    case SDLK_LEFT: return "\x1d";
    default: return {};
  }
}

void KeyReader::add(KeyBuffer& keys, std::string key) const {
  if (repeating_)
    keys.pushRepeat(std::move(key));
  else
    keys.push(std::move(key));
}

KeyReader::Action KeyReader::take(const SDL_Event& event, KeyBuffer& keys) {
  switch (event.type) {
    case SDL_QUIT: return Action::Close;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return Action::Close;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: return Action::Repaint;
        default: return Action::None;
      }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: return Action::Repaint;
    case SDL_KEYDOWN: {
      const SDL_Keycode sym = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      repeating_ = event.key.repeat != 0;
      if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)))
        return repeating_ ? Action::None : Action::ToggleFullscreen;
      if (std::string key = controlKey(sym); !key.empty()) add(keys, std::move(key));
      return Action::None;
    }
    case SDL_TEXTINPUT:
      for (std::string& key : keysFromText(event.text.text)) add(keys, std::move(key));
      repeating_ = false;
      return Action::None;
    default: return Action::None;
  }
}

std::unique_ptr<WindowBackend> WindowBackend::open() {
  std::unique_ptr<WindowBackend> backend(new WindowBackend);
  backend->create();
  return backend;
}

void WindowBackend::setIcon(const std::vector<std::uint32_t>& argb, int size) {
  if (argb.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) return;
  // SDL copies the pixels; the surface only borrows them for this call.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(argb.data()), size, size, 32, size * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;  // no icon is no reason to stop the lesson
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void WindowBackend::create() {
  auto fail = [] { throw std::runtime_error(SDL_GetError()); };
  chooseVideoDriver();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail();
  sdlStarted_ = true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // whole pixels, no blur

  SDL_Rect usable{0, 0, kWidth, kHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, kWidth, kHeight};
  scale_ = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));

  {
    // Making the renderer may make the window anew, title and all.
    const Utf8Ctype utf8;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale_,
                               kHeight * scale_, SDL_WINDOW_RESIZABLE);
    if (!window_) fail();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) fail();
  }
  SDL_SetWindowMinimumSize(window_, kWidth, kHeight);
  // Resizing keeps square whole-number pixels and adds black bars.
  if (SDL_RenderSetLogicalSize(renderer_, kWidth, kHeight) != 0) fail();
  if (SDL_RenderSetIntegerScale(renderer_, SDL_TRUE) != 0) fail();
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (!texture_) fail();
  frame_->fill(0);
  repaint();
  SDL_StartTextInput();
  rateStart_ = Clock::now();
}

WindowBackend::~WindowBackend() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();
}

void WindowBackend::restartRate(const Console& c) {
  rateStart_ = Clock::now();
  rateChecks_ = c.checks;
}

void WindowBackend::keepPace(const Console& c) {
  const std::chrono::duration<double> owed(static_cast<double>(c.checks - rateChecks_) /
                                           kChecksPerSecond);
  const Clock::time_point due = rateStart_ + std::chrono::duration_cast<Clock::duration>(owed);
  const Clock::time_point t = Clock::now();
  if (t < due)
    std::this_thread::sleep_until(due);
  else if (t - due > kMaxLag)
    restartRate(c);
}

void WindowBackend::repaint() {
  SDL_UpdateTexture(texture_, nullptr, frame_->data(), kWidth * static_cast<int>(sizeof(std::uint32_t)));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void WindowBackend::show(Console& c, double t) {
  c.render(*frame_);
  repaint();
  c.changed = false;
  pacer_.shown(t);
}

void WindowBackend::toggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaint();
}

void WindowBackend::handle(const SDL_Event& event, Console& c) {
  switch (reader_.take(event, c.keys)) {
    case KeyReader::Action::Close: throw ProgramEnd{};
    case KeyReader::Action::ToggleFullscreen: toggleFullscreen(); break;
    case KeyReader::Action::Repaint: repaint(); break;
    case KeyReader::Action::None: break;
  }
}

void WindowBackend::takeEvents(Console& c) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event, c);
}

void WindowBackend::waitEvents(Console& c, int ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, ms)) handle(event, c);
  takeEvents(c);
}

void WindowBackend::service(Console& c) {
  c.nextService = c.checks + kServiceChecks;
  keepPace(c);
  takeEvents(c);
  const double t = lessonSeconds(c);
  if (pacer_.atService(t, c.changed)) show(c, t);
}

void WindowBackend::polled(Console& c, bool gotKey) {
  const double t = lessonSeconds(c);
  pacer_.keyRead(t);
  if (pacer_.atPoll(t, c.changed)) show(c, t);
  const bool waiting = pollWatch_.waiting(c.checks, gotKey);
  if (!waiting) return;
  // A program waiting for a key: wait on the window instead of counting time.
  if (c.keys.empty()) {
    const Clock::time_point begin = Clock::now();
    waitEvents(c, kIdleWaitMs);
    waitedSeconds_ += std::chrono::duration<double>(Clock::now() - begin).count();
  }
  restartRate(c);
}

void WindowBackend::waitForKey(Console& c) {
  const double t = lessonSeconds(c);
  pacer_.keyRead(t);
  if (pacer_.atWait(c.changed)) show(c, t);
  pollWatch_.reset();
  // The wait is no lesson time, so Q's first erased dot is not shown as long work.
  while (c.keys.empty()) waitEvents(c, kWaitSliceMs);
  restartRate(c);
}

}  // namespace screen
