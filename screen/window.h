// The real window, on SDL2: the frame at a whole-number scale, the keyboard
// as the lesson's keys, and the event check held to kChecksPerSecond of wall
// time. It shows the same frames as the headless backend, by the same
// FramePacer.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/frame_pacer.h"

namespace screen {

// Typed text as keys, one per character: ASCII as its byte, anything else as
// its Shift-JIS code; characters Shift-JIS cannot hold are dropped.
std::vector<std::string> keysFromText(std::string_view utf8);

// The control code a key read returns for a key that types no text
// (Enter 13, Escape 27, Backspace 8, Tab 9, arrows 0x1C-0x1F), else "".
std::string controlKey(SDL_Keycode key);

// Turns window events into keys in a KeyBuffer and tells the window what
// else an event asks of it. Knows nothing of the window itself.
class KeyReader {
 public:
  enum class Action { None, ToggleFullscreen, Repaint, Close };
  Action take(const SDL_Event& event, KeyBuffer& keys);

 private:
  void add(KeyBuffer& keys, std::string key) const;
  // The last key press was a held key repeating: its text is a repeat too.
  bool repeating_ = false;
};

class WindowBackend : public Backend {
 public:
  static constexpr std::uint64_t kServiceChecks = 3000;  // about a millisecond
  static constexpr int kIdleWaitMs = 4;     // one wait of a waiting poll
  static constexpr int kWaitSliceMs = 100;  // longest block in a waiting read
  static constexpr const char* kTitle = "三角形の面積 — 点Ｑの移動";

  // Opens the window; std::runtime_error with the reason when it cannot.
  // A display that goes away later ends the process from inside Xlib, with
  // one line on stderr and status 1: nothing waits on a dead connection.
  static std::unique_ptr<WindowBackend> open();
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  int scale() const { return scale_; }
  // The window's icon: size x size pixels of 0xAARRGGBB.
  void setIcon(const std::vector<std::uint32_t>& argb, int size);

  void service(Console& console) override;
  void polled(Console& console, bool gotKey) override;
  void waitForKey(Console& console) override;

 private:
  using Clock = std::chrono::steady_clock;
  WindowBackend() = default;
  void create();

  // Takes every pending event; throws ProgramEnd on a close.
  void takeEvents(Console& console);
  // Waits up to `ms` for an event, then takes the rest.
  void waitEvents(Console& console, int ms);
  void handle(const SDL_Event& event, Console& console);
  // Sleeps while the checks are ahead of wall time.
  void keepPace(const Console& console);
  void restartRate(const Console& console);
  void show(Console& console, double now);
  void repaint();
  void toggleFullscreen();
  // The lesson's own clock for the frame rule: event checks, plus the time
  // waiting polls spent on the window. Wall time would let a step slowed by
  // a busy machine count as long work and show Q's erased dot.
  double lessonSeconds(const Console& c) const {
    return static_cast<double>(c.checks) / kChecksPerSecond + waitedSeconds_;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool sdlStarted_ = false;
  int scale_ = 1;

  KeyReader reader_;
  FramePacer pacer_;
  std::unique_ptr<Console::Frame> frame_ = std::make_unique<Console::Frame>();  // last shown
  Clock::time_point rateStart_ = Clock::now();
  double waitedSeconds_ = 0;  // in waiting polls
  std::uint64_t rateChecks_ = 0;
  PollWatch pollWatch_;
};

}  // namespace screen
