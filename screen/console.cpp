/*
 * Keeps two layers, a plane of palette indices and a grid of byte-and-colour cells, and lays the
 * grid's glyphs over the plane's pixels when asked for a frame. Drawing calls take world
 * coordinates, which the origin and scale of the last accepted world turn into plane pixels;
 * printing writes cells at a cursor kept within the print rows. Writers pass the rectangle they
 * altered to touch() and move textsMark_ when the readable text may differ. Cells hold raw
 * Shift-JIS bytes, so which of them form a character is worked out again from column 0 whenever a
 * row is read.
 */
#include "screen/console.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "screen/font.h"
#include "screen/screen_text.h"

namespace screen {

namespace {

// Any int becomes an index from 0 to 15 by its low four bits: 17 gives 1, and -1 gives 15.
std::uint8_t colourIndex(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

// Far enough outside the plane that clipping there changes no visible pixel,
// near enough that every coordinate fits a long long.
constexpr double kGuard = 4.0 * kWidth;

bool finite(double v) { return std::isfinite(v); }

}  // namespace


Console::Console() { clear(); }

// The blank cells take the present text colour and the cursor goes to the first print row; the
// world, the print rows and the text colour itself stay as they were.
void Console::clear() {
  plane_.fill(kBackground);
  grid_.fill(Cell{' ', static_cast<std::uint8_t>(textColour_)});
  column_ = 0;
  row_ = printTop_;
  planeTexts_.clear();
  ++textsMark_;
  changed_ = kWholeFrame;
}

// Maps (x1, y1) to pixel (0, 0) and (x2, y2) to the plane's last pixel. Corners given in reverse
// make a scale negative and flip that axis: with x1 = 10 and x2 = 0, world 10 is the left edge and
// world 0 the right. The subtraction is done in double, where two far-apart floats cannot
// overflow.
void Console::setWorld(float x1, float y1, float x2, float y2) {
  // Counts refused calls too, as it comes before the check.
  ++worldSets_;
  const double w = static_cast<double>(x2) - x1, h = static_cast<double>(y2) - y1;
  if (!finite(w) || !finite(h) || w == 0 || h == 0) return;  // keep the old world
  originX_ = x1;
  originY_ = y1;
  scaleX_ = (kWidth - 1) / w;
  scaleY_ = (kHeight - 1) / h;
}

// The results are whole numbers but stay doubles, as they may lie far beyond any integer type;
// callers bound them before casting. False means that one is infinite or not a number, and then
// nothing may be drawn from them.
bool Console::toPixel(float x, float y, double& px, double& py) const {
  px = std::round((x - originX_) * scaleX_);
  py = std::round((y - originY_) * scaleY_);
  return finite(px) && finite(py);
}

// Every pixel that lines, dots and symbols draw: what lies outside the
// plane is dropped here.
void Console::plot(long long x, long long y, std::uint8_t colour) {
  // Must be tested while the values are signed: cast to size_t, a negative one would become a huge
  // index.
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  plane_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = colour;
}

// Clips the segment in parametric form, a + t * d with t from 0 to 1, then steps from pixel to
// pixel in integers. Both ends are drawn, and a segment of one point draws one pixel.
void Console::line(float x1, float y1, float x2, float y2, int colour) {
  double ax, ay, bx, by;
  if (!toPixel(x1, y1, ax, ay) || !toPixel(x2, y2, bx, by)) return;
  // Cut the segment to a guard box around the plane so that huge values
  // cost no more than a line across the plane. A cut end takes the guard
  // box's edge exactly, so lines along an axis stay exact however long.
  const double lo[2] = {-kGuard, -kGuard}, hi[2] = {kWidth + kGuard, kHeight + kGuard};
  const double a[2] = {ax, ay}, d[2] = {bx - ax, by - ay};
  double t0 = 0, t1 = 1;
  int edge0 = -1, edge1 = -1;  // 2 * axis + (0 low, 1 high) that cut each end
  for (int axis = 0; axis < 2; ++axis) {
    for (int side = 0; side < 2; ++side) {
      // A point at t is within this side while t * p <= q. Negative p means the segment is coming
      // in over the side, positive p that it is going out. Starting 100 below the low edge with d
      // = 200 gives p = -200, q = -100 and r = 0.5, so the visible part begins halfway.
      const double p = side == 0 ? -d[axis] : d[axis];
      const double q = side == 0 ? a[axis] - lo[axis] : hi[axis] - a[axis];
      // Parallel to this side: either all of it is outside, or the side cuts nothing. This also
      // keeps the division below from dividing by zero.
      if (p == 0) {
        if (q < 0) return;
        continue;
      }
      const double r = q / p;
      if (p < 0 && r > t0) { t0 = r; edge0 = 2 * axis + side; }
      if (p > 0 && r < t1) { t1 = r; edge1 = 2 * axis + side; }
    }
  }
  // It would go out over one side before coming in over another, so it misses the box.
  if (t0 > t1) return;
  // The axis that was cut takes the edge itself, the other is interpolated. The clamp absorbs
  // rounding errors, so llround gets a value within the box.
  auto end = [&](double t, int edge, int axis) {
    double v = t == 0 ? a[axis] : t == 1 ? a[axis] + d[axis] : a[axis] + t * d[axis];
    if (edge >= 0 && edge / 2 == axis) v = edge % 2 == 0 ? lo[axis] : hi[axis];
    return std::llround(std::clamp(v, lo[axis], hi[axis]));
  };
  long long x = end(t0, edge0, 0), y = end(t0, edge0, 1);
  const long long ex = end(t1, edge1, 0), ey = end(t1, edge1, 1);
  const std::uint8_t c = colourIndex(colour);
  const long long sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
  const long long adx = std::llabs(ex - x), ady = -std::llabs(ey - y);
  // Has to come before the loop, which moves x and y.
  touch(std::min(x, ex), std::min(y, ey), std::max(x, ex), std::max(y, ey));
  // From (0, 0) to (3, 1), adx = 3, ady = -1 and err starts at 2; the loop plots (0, 0), (1, 0),
  // (2, 1) and (3, 1). Both steps test the same e2, so one pass can move diagonally.
  long long err = adx + ady;
  for (;;) {
    plot(x, y, c);
    if (x == ex && y == ey) break;
    const long long e2 = 2 * err;
    if (e2 >= ady) { err += ady; x += sx; }
    if (e2 <= adx) { err += adx; y += sy; }
  }
}

// The radius is scaled by the x axis alone, so the dot is round in pixels even where the two
// scales differ; its sign does not matter. Radius 0 draws one pixel in the fill colour.
void Console::dot(float x, float y, float radius, int colour, int fillColour) {
  double cx, cy;
  if (!toPixel(x, y, cx, cy)) return;
  const double r = std::fabs(static_cast<double>(radius) * scaleX_);
  if (!finite(r)) return;
  // Rows and columns that can hold a pixel of the dot and of the plane.
  const double rr = r * r + r;  // a round look for small radii
  const double reach = std::floor(std::sqrt(rr));
  // Clipped as doubles, so the casts below are in range and a huge radius visits no more than the
  // plane.
  const double top = std::max(cy - reach, 0.0), bottom = std::min(cy + reach, kHeight - 1.0);
  const double left = std::max(cx - reach, 0.0), right = std::min(cx + reach, kWidth - 1.0);
  if (top > bottom || left > right) return;
  touch(static_cast<long long>(left), static_cast<long long>(top), static_cast<long long>(right),
        static_cast<long long>(bottom));
  const std::uint8_t edge = colourIndex(colour), inside = colourIndex(fillColour);
  for (auto py = static_cast<long long>(top); py <= static_cast<long long>(bottom); ++py) {
    for (auto px = static_cast<long long>(left); px <= static_cast<long long>(right); ++px) {
      const double ddx = static_cast<double>(px) - cx, ddy = static_cast<double>(py) - cy;
      const double d = ddx * ddx + ddy * ddy;
      if (d > rr) continue;
      const double inner = std::max(r - 1.0, 0.0);
      // The rim is what lies outside a dot one pixel smaller. For r = 2 pixels are drawn up to d =
      // 6, and those with d above 2 take the edge colour.
      plot(px, py, d > inner * inner + inner ? edge : inside);
    }
  }
}

// Floods outwards from the point over every other colour, so only pixels already of the fill
// colour stop it.
void Console::paint(float x, float y, int colour) {
  double sx, sy;
  if (!toPixel(x, y, sx, sy)) return;
  if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight) return;
  const std::uint8_t c = colourIndex(colour);
  auto at = [&](int px, int py) -> std::uint8_t& { return plane_[py * kWidth + px]; };
  if (at(static_cast<int>(sx), static_cast<int>(sy)) == c) return;
  // Scanline fill over 4-connected pixels not of the fill colour; an
  // explicit stack of seeds, so any region size is safe.
  std::vector<std::pair<int, int>> seeds{{static_cast<int>(sx), static_cast<int>(sy)}};
  while (!seeds.empty()) {
    auto [px, py] = seeds.back();
    seeds.pop_back();
    // Another run may have filled this seed since it was pushed.
    if (at(px, py) == c) continue;
    int left = px, right = px;
    while (left > 0 && at(left - 1, py) != c) --left;
    while (right < kWidth - 1 && at(right + 1, py) != c) ++right;
    // Filling before the neighbours are searched guarantees an end: each run handled colours at
    // least one pixel that is never open again.
    for (int i = left; i <= right; ++i) at(i, py) = c;
    touch(left, py, right, py);
    for (int ny : {py - 1, py + 1}) {
      if (ny < 0 || ny >= kHeight) continue;
      bool inRun = false;
      for (int i = left; i <= right; ++i) {
        const bool open = at(i, ny) != c;
        // One seed for each open stretch is enough, as the stretch is widened both ways when the
        // seed is popped.
        if (open && !inRun) seeds.emplace_back(i, ny);
        inRun = open;
      }
    }
  }
}

void Console::symbol(float x, float y, std::string_view text, int xScale, int yScale,
                     int colour, int drawMode) {
  double ox, oy;
  if (!toPixel(x, y, ox, oy)) return;
  if (xScale < 1 || yScale < 1) return;
  // Mode 1 erases: the glyphs are drawn in the background colour, whatever `colour` says.
  const std::uint8_t c = drawMode == 1 ? kBackground : colourIndex(colour);
  const long long sx = xScale, sy = yScale;
  // No character is wider than 8 pixels a byte at scale 1: a text starting
  // further left shows nothing, and every position of one that can show
  // fits a long long.
  const double reach = 8.0 * static_cast<double>(sx) * static_cast<double>(text.size());
  if (oy >= kHeight || oy + 16.0 * static_cast<double>(sy) <= 0 || ox >= kWidth ||
      ox + reach <= 0 || ox < -0x1p62)
    return;
  auto gx = static_cast<long long>(ox);
  const auto gy = static_cast<long long>(oy);
  const long long startX = gx;
  for (std::size_t i = 0; i < text.size() && gx < kWidth;) {
    const font::Decoded d = font::decode(text, i);
    i += static_cast<std::size_t>(d.bytes);
    const long long w = d.glyph.width * sx;
    if (gx + w > 0) {
      // Each glyph pixel is an sx by sy block; only its part on the plane is
      // visited, so a huge scale costs no more than the plane.
      for (int row = 0; row < kCellHeight; ++row) {
        const long long top = std::max(gy + row * sy, 0LL);
        const long long bottom = std::min(gy + (row + 1) * sy, static_cast<long long>(kHeight));
        if (top >= bottom) continue;
        const std::uint16_t bits = d.glyph.rows[row];
        for (int col = 0; col < d.glyph.width; ++col) {
          // The top bit is the glyph's leftmost pixel.
          if (!(bits & (0x8000u >> col))) continue;
          const long long left = std::max(gx + col * sx, 0LL);
          const long long right = std::min(gx + (col + 1) * sx, static_cast<long long>(kWidth));
          for (long long yy = top; yy < bottom; ++yy)
            for (long long xx = left; xx < right; ++xx) plot(xx, yy, c);
        }
      }
    }
    gx += w;
  }
  touch(startX, gy, gx - 1, gy + 16 * sy - 1);
  noteSymbol(text, Rect::spanning(startX, gy, gx - 1, gy + 16 * sy - 1), c, drawMode != 1);
}

// The plane holds only pixels, so the strings drawn on it are remembered here for texts(). Drawing
// replaces an entry with exactly the same box; erasing drops whole entries that the box merely
// overlaps.
void Console::noteSymbol(std::string_view text, const Rect& box, int colour, bool drawn) {
  // Taken away where its place is drawn in the background, or drawn again.
  if (std::erase_if(planeTexts_, [&](const ScreenText& t) { return drawn ? t.box == box : t.box.overlaps(box); }))
    ++textsMark_;
  if (!drawn || box.empty()) return;
  std::string readable = font::utf8FromSjis(text);
  // For nothing but spaces the search gives npos, and npos + 1 is 0, so the whole string goes.
  readable.erase(readable.find_last_not_of(' ') + 1);
  readable.erase(0, readable.find_first_not_of(' '));
  if (readable.empty()) return;
  planeTexts_.push_back(ScreenText{std::move(readable), box, colour, false});
  ++textsMark_;
}

// Grid rows come first, from top to bottom, then the plane's strings in the order they were noted.
// A row is split at a change of colour or at two blanks: "AB C  D" gives "AB C" and "D".
std::vector<ScreenText> Console::texts() const {
  std::vector<ScreenText> out;
  for (int row = 0; row < kRows; ++row) {
    char line[kColumns];
    bool blankRow = true;
    for (int c = 0; c < kColumns; ++c) {
      line[c] = static_cast<char>(cell(c, row).byte);
      blankRow = blankRow && line[c] == ' ';
    }
    if (blankRow) continue;
    const std::string_view bytes(line, kColumns);
    int start = -1, end = 0, colour = 0, blanks = 0;
    const auto close = [&] {
      if (start < 0) return;
      const auto n = static_cast<std::size_t>(end - start);
      out.push_back(ScreenText{font::utf8FromSjis(bytes.substr(static_cast<std::size_t>(start), n)),
                               Rect{start * kCellWidth, row * kCellHeight, (end - start) * kCellWidth, kCellHeight},
                               colour, true});
      start = -1;
    };
    for (int column = 0; column < kColumns;) {
      const int n = font::decode(bytes, static_cast<std::size_t>(column)).bytes;
      if (bytes[static_cast<std::size_t>(column)] == ' ') {
        if (start >= 0 && ++blanks >= 2) close();
      } else {
        const int c = cell(column, row).colour;
        if (start >= 0 && c != colour) close();
        if (start < 0) {
          start = column;
          colour = c;
        }
        blanks = 0;
        // Moves only on non-blank characters, so blanks after a run stay out of its text and box.
        end = column + n;
      }
      column += n;
    }
    // Ends a run that reaches the right edge.
    close();
  }
  out.insert(out.end(), planeTexts_.begin(), planeTexts_.end());
  return out;
}

// The first row is clamped before the count, which leaves at least one row for the second clamp.
// The cells keep their contents.
void Console::setPrintRows(int firstRow, int rows) {
  firstRow = std::clamp(firstRow, 0, kRows - 1);
  rows = std::clamp(rows, 1, kRows - firstRow);
  printTop_ = firstRow;
  printRows_ = rows;
  column_ = 0;
  row_ = printTop_;
}

// The row counts from the top of the grid, not of the print rows: with print rows 3 to 6, row 0
// becomes 3 and row 9 becomes 6.
void Console::locate(int column, int row) {
  column_ = std::clamp(column, 0, kColumns - 1);
  row_ = std::clamp(row, printTop_, printTop_ + printRows_ - 1);
}

void Console::setTextColour(int colour) { textColour_ = colourIndex(colour); }

void Console::scrollPrintRows() {
  const int bottom = printTop_ + printRows_ - 1;
  // Copying forwards is right for this overlap, as the target lies before the source. With a
  // single print row nothing is copied and the row is just blanked.
  std::copy(grid_.begin() + (printTop_ + 1) * kColumns, grid_.begin() + (bottom + 1) * kColumns,
            grid_.begin() + printTop_ * kColumns);
  std::fill(grid_.begin() + bottom * kColumns, grid_.begin() + (bottom + 1) * kColumns,
            Cell{' ', static_cast<std::uint8_t>(textColour_)});
  ++textsMark_;
  touch(0, printTop_ * kCellHeight, kWidth - 1, (bottom + 1) * kCellHeight - 1);
}

void Console::newLine() {
  column_ = 0;
  if (row_ < printTop_ + printRows_ - 1) ++row_;
  else scrollPrintRows();
}

// Stores one byte in each cell; no byte is treated as a control code.
void Console::print(std::string_view text) {
  const auto colour = static_cast<std::uint8_t>(textColour_);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const bool pair = font::isLead(b) && i + 1 < text.size() &&
                      font::isTrail(static_cast<std::uint8_t>(text[i + 1]));
    // Wraps only when another byte needs room, so filling the last cell of the last row does not
    // scroll yet. A pair that would straddle the edge moves whole to the next row.
    if (column_ >= kColumns || (pair && column_ == kColumns - 1)) newLine();
    // The frame pairs the row's bytes as it finds them, not as this text
    // does: the cells written can make or break a pair with a lead byte on
    // their left, and whether the last one pairs with the cell after it
    // moves the pairs along the run of lead bytes that follows.
    const auto pairs = [&](int c) {
      return c >= 0 && c + 1 < kColumns && font::isLead(cellAt(c, row_).byte) &&
             font::isTrail(cellAt(c + 1, row_).byte);
    };
    const int first = column_, last = column_ + (pair ? 1 : 0);
    // Taken before the cells are overwritten: a pair that the write breaks needs redrawing as much
    // as one it makes.
    const bool leftPaired = pairs(first - 1), lastPaired = pairs(last);
    const auto write = [&](std::uint8_t byte) {
      Cell& cell = cellAt(column_++, row_);
      // Printing the same text again in the same colour leaves textsMark_ alone.
      if (cell == Cell{byte, colour}) return;
      cell = Cell{byte, colour};
      ++textsMark_;
    };
    write(b);
    if (pair) write(static_cast<std::uint8_t>(text[++i]));
    const int left = leftPaired || pairs(first - 1) ? first - 1 : first;
    int right = last;
    // Stops at the first cell that does not pair with the next; pairs() is false in the last
    // column, so `right` stays in the row.
    if (lastPaired || pairs(last))
      for (++right; pairs(right);) ++right;
    touch(left * kCellWidth, row_ * kCellHeight, (right + 1) * kCellWidth - 1, (row_ + 1) * kCellHeight - 1);
  }
}

// `out` is a whole frame, and its pixels outside `area` are left alone. Blank cells and unset
// glyph bits let the plane show through.
void Console::render(Frame& out, const Rect& area) const {
  const Rect a = area.clipped();
  const int top = a.y, bottom = a.bottom(), left = a.x, right = a.right();
  for (int y = top; y < bottom; ++y)
    for (std::size_t i = static_cast<std::size_t>(y) * kWidth + left; i < static_cast<std::size_t>(y) * kWidth + right; ++i)
      out[i] = kPalette[plane_[i]];
  for (int row = top / kCellHeight; row * kCellHeight < bottom; ++row) {
    char line[kColumns];
    for (int c = 0; c < kColumns; ++c) line[c] = static_cast<char>(cell(c, row).byte);
    const std::string_view bytes(line, kColumns);
    for (int column = 0; column < kColumns;) {
      // Decoding starts at column 0 even when the area begins further right, because whether a
      // byte leads or trails depends on those before it.
      const font::Decoded d = font::decode(bytes, static_cast<std::size_t>(column));
      const std::uint32_t rgb = kPalette[cell(column, row).colour];
      if (bytes[column] != ' ') {
        for (int y = std::max(0, top - row * kCellHeight);
             y < std::min(kCellHeight, bottom - row * kCellHeight); ++y) {
          const std::uint16_t bits = d.glyph.rows[y];
          std::uint32_t* dst = &out[(row * kCellHeight + y) * kWidth + column * kCellWidth];
          for (int x = 0; x < d.glyph.width; ++x) {
            const int px = column * kCellWidth + x;
            if ((bits & (0x8000u >> x)) && px >= left && px < right) dst[x] = rgb;
          }
        }
      }
      column += d.bytes;
    }
  }
}

std::string Console::rowText(int row) const {
  std::string bytes;
  for (int c = 0; c < kColumns; ++c) bytes.push_back(static_cast<char>(cell(c, row).byte));
  return font::utf8FromSjis(bytes);
}

// Rows below 10 get a leading space so that the bars line up; a blank row ends right after its
// bar.
std::string Console::gridText() const {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    std::string line = rowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    out += (row < 10 ? " " : "") + std::to_string(row) + "|" + line + "\n";
  }
  return out;
}

}  // namespace screen
