// The machine the services act on: a 640 x 400 plane of palette indices, an
// 80 x 25 text grid in front of it, cursor, text colour, key buffer and the
// heartbeat count. No window here: backends (screen/backend.h) show it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace screen {

class Backend;

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 400;
inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr std::uint8_t kBackground = 0;
inline constexpr std::uint8_t kInitialTextColour = 7;
// Event checks per second of lesson time: one step of the motion
// (300,000 checks) lasts a tenth of a second.
inline constexpr double kChecksPerSecond = 3'000'000.0;

// 0xRRGGBB for each palette index.
extern const std::array<std::uint32_t, 16> kPalette;

// Thrown by PsEND, a closed window or SIGTERM; the host catches it and exits.
struct ProgramEnd {};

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
  void clear() { keys_.clear(); }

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
  // 0xRRGGBB pixels of what the learner sees.
  using Frame = std::array<std::uint32_t, kWidth * kHeight>;

  Console();

  // --- graphics plane; coordinates are world units of the coordinate window
  void clear();
  void setWindow(float x1, float y1, float x2, float y2);
  void line(float x1, float y1, float x2, float y2, int colour);
  void dot(float x, float y, float radius, int colour, int fillColour);
  void paint(float x, float y, int colour);
  void symbol(float x, float y, std::string_view text, int xScale, int yScale,
              int colour, int drawMode);

  // --- text grid
  void setTextWindow(int firstRow, int rows);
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
  int textWindowTop() const { return windowTop_; }
  int textWindowRows() const { return windowRows_; }
  int coordinateWindowSets() const { return windowSets_; }
  // A row of the grid as UTF-8, for readable test failures.
  std::string rowText(int row) const;
  std::string gridText() const;
  // The plane with the text grid in front of it.
  void render(Frame& out) const;

  // --- what the backends drive
  KeyBuffer keys;
  std::uint64_t checks = 0;       // event checks so far: the lesson's clock
  std::uint64_t nextService = 0;  // check count at which the backend runs next
  bool changed = true;            // drawn on since the last frame shown
  Backend* backend = nullptr;

 private:
  void plot(long long x, long long y, std::uint8_t colour);
  // World to plane pixel; false for a value that maps to no pixel at all.
  bool toPixel(float x, float y, double& px, double& py) const;
  void scrollTextWindow();
  Cell& cellAt(int column, int row) { return grid_[row * kColumns + column]; }

  Plane plane_{};
  Grid grid_{};
  int column_ = 0, row_ = 0;
  int textColour_ = kInitialTextColour;
  int windowTop_ = 0, windowRows_ = kRows;
  double originX_ = 0, originY_ = 0, scaleX_ = 1, scaleY_ = 1;
  int windowSets_ = 0;
};

// The console the services act on; set by the host or a test.
// Inline: the event check reads it 60,000,000 times in a lesson run.
inline Console* g_active = nullptr;
inline Console& active() { return *g_active; }
inline void setActive(Console* console) { g_active = console; }

}  // namespace screen
