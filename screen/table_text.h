// The table of readouts on the screen as a spreadsheet takes it: the one
// text behind the window's Ctrl+C, the page's 表をコピー and what the page
// sends to the teacher's screen.
#pragma once

#include <string>
#include <vector>

#include "screen/screen_text.h"

namespace screen {

// The texts that stand first in the table's two rows: the program that
// draws the table names them.
struct TableLabels {
  std::string time, area;
};

// Tab-separated: the labels as a header row, then the time and area of each
// readout as the screen prints them, a line each. "" when the screen shows
// no such table; the header alone when the table has no readout yet.
std::string tableText(const std::vector<TextLine>& lines, const TableLabels& labels);

}  // namespace screen
