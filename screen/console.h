// The machine the services act on: a 640 x 400 plane of palette indices, an
// 80 x 25 text grid in front of it, cursor, colours, the PRINT USING format,
// key buffer, what changed since the last frame shown and the count of event
// checks. A plain value: a copy has all of it. No window here: a run
// (screen/run.h) shows it on a backend, by the rule in screen/pace.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "screen/geometry.h"
#include "screen/key_buffer.h"
#include "screen/palette.h"
#include "screen/screen_text.h"

namespace screen {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr std::uint8_t kBackground = 0;
inline constexpr std::uint8_t kInitialTextColour = 7;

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
  // The format of the next PRINT USING.
  void setUsingFormat(std::string_view format) { usingFormat_.assign(format); }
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
  const std::string& usingFormat() const { return usingFormat_; }
  // A row of the grid as UTF-8, for readable test failures.
  std::string rowText(int row) const;
  std::string gridText() const;
  // What a learner can read on the screen: the grid's runs of characters
  // (split at two blanks or a change of colour), then the texts drawn on
  // the plane that are still there.
  std::vector<ScreenText> texts() const;
  std::vector<TextLine> lines() const { return linesOf(texts()); }
  // Moves whenever texts() may give something else: a cell written with
  // another character or colour, a scroll, a CLS, a text drawn on the
  // plane or taken away. A frame with the same mark says what the last said.
  std::uint64_t textsMark() const { return textsMark_; }
  // The plane with the text grid in front of it; only the pixels of `area`.
  void render(Frame& out, const Rect& area = kWholeFrame) const;

  // --- keys, time and frames
  KeyBuffer& keys() { return keys_; }
  // Types a key; false when the buffer is full and it was dropped.
  bool type(std::string key) { return keys_.push(std::move(key)); }
  // A held key's repeat: typed only into an empty buffer.
  bool typeRepeat(std::string key) { return keys_.pushRepeat(std::move(key)); }
  std::size_t keysWaiting() const { return keys_.size(); }
  // One event check; returns the checks so far.
  std::uint64_t countCheck() { return ++checks_; }
  // Event checks so far: the lesson's time, kChecksPerSecond to the second.
  std::uint64_t checks() const { return checks_; }
  // The pixels drawn on since the last frame shown; empty when none.
  const Rect& changed() const { return changed_; }
  // The changed rectangle, and a new frame begins.
  Rect takeChanged() { return std::exchange(changed_, Rect{}); }

 private:
  // Grows the changed rectangle by the pixels left..right, top..bottom
  // (inclusive, any values).
  void touch(long long left, long long top, long long right, long long bottom) {
    changed_ = changed_.united(Rect::spanning(left, top, right, bottom));
  }

  void plot(long long x, long long y, std::uint8_t colour);
  // Keeps the plane's texts as a symbol drawn in `box` leaves them.
  void noteSymbol(std::string_view text, const Rect& box, int colour, bool drawn);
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

  std::string usingFormat_;
  // The texts drawn on the plane that no draw mode 1 or CLS has taken away.
  std::vector<ScreenText> planeTexts_;
  std::uint64_t textsMark_ = 0;

  KeyBuffer keys_;
  Rect changed_ = kWholeFrame;  // a console never shown has all of it to show
  std::uint64_t checks_ = 0;
};

}  // namespace screen
