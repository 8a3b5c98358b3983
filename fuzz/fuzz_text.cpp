// Any bytes printed at any cursor position in any print rows, and drawn as
// symbols anywhere at any scale, then the frame rendered. Broken or cut-off
// Shift-JIS and control bytes included. Beyond not crashing, the grid must
// keep its rules: printing touches only the print rows, one cell per byte
// in order, a double-byte character never split across rows; the frame
// shows the plane except where a cell holds a character, and after each
// operation the frame shown is the whole picture: every pixel it changed
// lies inside its changed rectangle.
#include <algorithm>
#include <array>
#include <memory>

#include "fuzz/fuzz_checks.h"
#include "screen/console.h"
#include "screen/font.h"
#include "screen/services.h"
#include "tests/shown_frames.h"

namespace {

using screen::Console;
using screen::kColumns;
using screen::kRows;

void checkPrint(const Console& c, const Console::Grid& before, int column, int row,
                std::string_view text, int itemCode) {
  const int top = c.printTop(), bottom = top + c.printRows() - 1;
  FUZZ_CHECK(c.cursorRow() >= top && c.cursorRow() <= bottom, c.cursorRow(), top);
  FUZZ_CHECK(c.cursorColumn() >= 0 && c.cursorColumn() <= kColumns, c.cursorColumn());
  if (itemCode == 0) FUZZ_CHECK(c.cursorColumn() == 0, c.cursorColumn());
  for (int r = 0; r < kRows; ++r)
    if (r < top || r > bottom)
      for (int col = 0; col < kColumns; ++col)
        FUZZ_CHECK(c.cell(col, r) == before[r * kColumns + col], col, r);

  // Walk where each byte goes; where the print rows would scroll, positions move,
  // so the walk checks only texts that end inside the print rows.
  struct Put {
    int column, row;
    std::uint8_t byte;
  };
  std::vector<Put> puts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const bool pair = fuzz::leadByte(b) && i + 1 < text.size() &&
                      fuzz::trailByte(static_cast<std::uint8_t>(text[i + 1]));
    if (column >= kColumns || (pair && column == kColumns - 1)) {
      column = 0;
      if (++row > bottom) return;
    }
    puts.push_back({column++, row, b});
    if (pair) puts.push_back({column++, row, static_cast<std::uint8_t>(text[++i])});
  }
  if (itemCode == 0 && row == bottom) return;  // the line end scrolls
  const auto colour = static_cast<std::uint8_t>(c.textColour());
  for (const Put& p : puts) {
    FUZZ_CHECK(c.cell(p.column, p.row).byte == p.byte, p.column, p.row);
    FUZZ_CHECK(c.cell(p.column, p.row).colour == colour, p.column, p.row);
  }
  if (itemCode != 0) FUZZ_CHECK(c.cursorColumn() == column && c.cursorRow() == row, column, row);
}

// Each frame pixel is the plane's colour, or the colour of the cell over it
// (or of the cell to its left, for the right half of a double-byte character)
// when that cell holds something other than a blank.
void checkFrame(const Console& c, const screen::Frame& frame) {
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      const std::uint32_t rgb = frame[y * screen::kWidth + x];
      if (rgb == screen::kPalette[c.pixel(x, y)]) continue;
      const int col = x / screen::kCellWidth, row = y / screen::kCellHeight;
      bool fromCell = false;
      for (int k : {col, col - 1}) {
        if (k < 0) continue;
        const screen::Cell& cell = c.cell(k, row);
        if (cell.byte != ' ' && rgb == screen::kPalette[cell.colour]) fromCell = true;
      }
      FUZZ_CHECK(fromCell, x, y);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto console = std::make_unique<Console>();
  static auto frame = std::make_unique<screen::Frame>();
  testing_frames::ShownFrameCheck shown(*console);
  auto run = std::make_unique<screen::Run>(*console, shown);
  screen::ActiveConsole active(*run);
  // Renders and symbols cost a pass over the plane each to check; keep inputs short.
  for (int ops = 0; ops < 32 && in.remaining_bytes() > 0; ++ops) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {
        const int first = fuzz::anyInt(in, -2, kRows + 2), rows = fuzz::anyInt(in, -2, kRows + 2);
        PsCONSOLE(first, rows);
        FUZZ_CHECK(console->printTop() >= 0 && console->printRows() >= 1 &&
                       console->printTop() + console->printRows() <= kRows,
                   console->printTop(), console->printRows());
        break;
      }
      case 1: {
        const int column = fuzz::anyInt(in, -2, kColumns + 2), row = fuzz::anyInt(in, -2, kRows + 2);
        PsLOCATE(column, row);
        FUZZ_CHECK(console->cursorColumn() >= 0 && console->cursorColumn() < kColumns,
                   console->cursorColumn());
        break;
      }
      case 2:
        PsCOLOR(fuzz::anyInt(in, 0, 15));
        FUZZ_CHECK(console->textColour() >= 0 && console->textColour() < 16, console->textColour());
        break;
      case 3: {
        const int itemCode = in.ConsumeBool() ? 0 : 2;
        const std::string text = fuzz::anyText(in, 300);
        const Console::Grid grid = console->grid();
        const Console::Plane plane = console->plane();
        const int column = console->cursorColumn(), row = console->cursorRow();
        PsPRINTs();
        PsPRINT5(text, itemCode);
        PsPRINTend();
        checkPrint(*console, grid, column, row, text, itemCode);
        FUZZ_CHECK(console->plane() == plane);
        break;
      }
      case 4: {
        const float x = fuzz::anyFloat(in), y = fuzz::anyFloat(in);
        const int xScale = fuzz::anyInt(in, -1, 8), yScale = fuzz::anyInt(in, -1, 8);
        const int colour = fuzz::anyInt(in, 0, 15), drawMode = fuzz::anyInt(in, 0, 2);
        const std::string text = fuzz::anyText(in, 64);
        const Console::Grid grid = console->grid();
        const Console::Plane plane = console->plane();
        PsSYMBOL40(x, y, text, xScale, yScale, colour, drawMode);
        // The world is never set here: world units are pixels.
        fuzz::checkSymbol(plane, *console, std::round(double{x}), std::round(double{y}), text,
                          xScale, yScale, colour, drawMode);
        FUZZ_CHECK(console->grid() == grid);
        break;
      }
      case 5:
        PsCLS();
        FUZZ_CHECK(console->cursorColumn() == 0 && console->cursorRow() == console->printTop());
        break;
      default: {
        console->render(*frame);
        checkFrame(*console, *frame);
        for (int row = 0; row < kRows; ++row) (void)console->rowText(row);
        break;
      }
    }
    run->flush();
    if (!shown.fault().empty()) fuzz::fail(shown.fault().c_str());
  }
  console->render(*frame);
  checkFrame(*console, *frame);
  (void)console->gridText();
  return 0;
}
