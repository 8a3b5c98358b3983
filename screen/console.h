// The machine the services act on: a 640 x 400 plane of palette indices, an
// 80 x 25 text grid in front of it, cursor, text colour, key buffer and the
// count of event checks. No window here: a backend (screen/backend.h) shows
// it, by the rule in screen/pace.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <limits>
#include <memory>
#include <string_view>

#include "screen/backend.h"
#include "screen/pace.h"

namespace screen {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr std::uint8_t kBackground = 0;
inline constexpr std::uint8_t kInitialTextColour = 7;

// 0xRRGGBB for each palette index.
extern const std::array<std::uint32_t, 16> kPalette;

// Keys typed and not yet read, oldest first. Full means new keys are dropped.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 16;
  // False when the buffer is full and the key was dropped.
  bool push(std::string key);
  // A repeat of a held key joins only an empty buffer, so repeats never pile up.
  bool pushRepeat(std::string key);
  std::string pop();
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

struct Cell {
  std::uint8_t byte = ' ';
  std::uint8_t colour = kInitialTextColour;
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  using Plane = std::array<std::uint8_t, kWidth * kHeight>;
  using Grid = std::array<Cell, kColumns * kRows>;

  Console();
  ~Console();
  // A copy has the screen and the keys, not the backend (see Run).
  Console(const Console&) = default;
  Console& operator=(const Console&) = default;

  // --- graphics plane; coordinates are in world units: setWorld names the
  // world's corners that land on the plane's corners
  void clear();
  void setWorld(float x1, float y1, float x2, float y2);
  void line(float x1, float y1, float x2, float y2, int colour);
  void dot(float x, float y, float radius, int colour, int fillColour);
  void paint(float x, float y, int colour);
  void symbol(float x, float y, std::string_view text, int xScale, int yScale,
              int colour, int drawMode);

  // --- text grid; printing uses the print rows and scrolls them
  void setPrintRows(int firstRow, int rows);
  void locate(int column, int row);
  void setTextColour(int colour);
  // Writes the bytes at the cursor, one column per byte; a double-byte
  // character never splits across rows.
  void print(std::string_view text);
  void newLine();

  // --- inspection
  std::uint8_t pixel(int x, int y) const { return plane_[y * kWidth + x]; }
  const Plane& plane() const { return plane_; }
  const Cell& cell(int column, int row) const { return grid_[row * kColumns + column]; }
  const Grid& grid() const { return grid_; }
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  int textColour() const { return textColour_; }
  int printTop() const { return printTop_; }
  int printRows() const { return printRows_; }
  int worldSets() const { return worldSets_; }
  // A row of the grid as UTF-8, for readable test failures.
  std::string rowText(int row) const;
  std::string gridText() const;
  // The plane with the text grid in front of it; only the pixels of `area`.
  void render(Frame& out, const Rect& area = kWholeFrame) const;

  // --- time and keys
  // Runs the lesson on `backend` (nullptr: on none); the pace keeps time,
  // takes keys and shows frames.
  void attach(Backend* backend);
  Pace* pace() { return run_.pace.get(); }
  const Pace* pace() const { return run_.pace.get(); }
  // The event check; its common path is a count and a compare.
  void check() {
    if (++checks_ >= run_.due) run_.due = run_.pace->service();
  }
  // The next typed key, or ""; never waits.
  std::string poll();
  // Waits for one key. Without a backend there is nothing to wait on:
  // NoMoreInput.
  std::string waitKey();
  // Types a key; false when the buffer is full and it was dropped.
  bool type(std::string key) { return keys_.push(std::move(key)); }
  // A held key's repeat: typed only into an empty buffer.
  bool typeRepeat(std::string key) { return keys_.pushRepeat(std::move(key)); }
  std::size_t keysWaiting() const { return keys_.size(); }
  // Event checks so far: the lesson's time, kChecksPerSecond to the second.
  std::uint64_t checks() const { return checks_; }

 private:
  friend class Pace;
  bool hasChanged() const { return !run_.changed.empty(); }
  Rect takeChanged() {
    const Rect r = run_.changed;
    run_.changed = Rect{};
    return r;
  }
  // Grows the changed rectangle by the pixels left..right, top..bottom
  // (inclusive, any values).
  void touch(long long left, long long top, long long right, long long bottom);

  void plot(long long x, long long y, std::uint8_t colour);
  // World to plane pixel; false for a value that maps to no pixel at all.
  bool toPixel(float x, float y, double& px, double& py) const;
  void scrollPrintRows();
  Cell& cellAt(int column, int row) { return grid_[row * kColumns + column]; }

  Plane plane_{};
  Grid grid_{};
  int column_ = 0, row_ = 0;
  int textColour_ = kInitialTextColour;
  int printTop_ = 0, printRows_ = kRows;
  double originX_ = 0, originY_ = 0, scaleX_ = 1, scaleY_ = 1;
  int worldSets_ = 0;

  KeyBuffer keys_;
  std::uint64_t checks_ = 0;

  // The run on a backend and what it has shown: the one part a copy does
  // not take. A copy runs on no backend and has shown nothing, so all of it
  // is yet to show; a console copied onto keeps its own run.
  struct Run {
    std::unique_ptr<Pace> pace;
    std::uint64_t due = std::numeric_limits<std::uint64_t>::max();  // check count of the next service
    Rect changed = kWholeFrame;  // drawn on since the last frame shown

    Run() = default;
    Run(const Run&) {}
    Run& operator=(const Run&) {
      changed = kWholeFrame;
      return *this;
    }
  };
  Run run_;
};

// The console the services act on; set by the host or a test.
// Inline: the event check reads it 60,000,000 times in a lesson run.
inline Console* g_active = nullptr;
inline Console& active() { return *g_active; }
inline void setActive(Console* console) { g_active = console; }

// `console` is the active one while this lives; then the one before is again.
class ActiveConsole {
 public:
  explicit ActiveConsole(Console& console) : before_(g_active) { g_active = &console; }
  ~ActiveConsole() { g_active = before_; }
  ActiveConsole(const ActiveConsole&) = delete;
  ActiveConsole& operator=(const ActiveConsole&) = delete;

 private:
  Console* const before_;
};

}  // namespace screen
