// The table of readouts on the screen as the clipboard takes it (Ctrl+C in
// the window), for a spreadsheet: tab-separated, a header row, then time
// and area of each readout as the screen prints them.
#pragma once

#include <string>
#include <vector>

#include "screen/screen_text.h"

namespace platform::window {

// "" when the screen shows no table, or a table with no readouts yet.
std::string tableText(const std::vector<screen::TextLine>& lines);

}  // namespace platform::window
