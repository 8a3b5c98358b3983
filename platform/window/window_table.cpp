#include "platform/window/window_table.h"

#include <algorithm>

namespace platform::window {

std::string tableText(const std::vector<screen::TextLine>& lines) {
  // The table's two rows, each its label first and then a readout a cell.
  const auto row = [&](const char* label) -> const std::vector<screen::ScreenText>* {
    for (const screen::TextLine& line : lines)
      if (!line.entries.empty() && line.entries.front().text == label) return &line.entries;
    return nullptr;
  };
  const auto* time = row("時間");
  const auto* area = row("面積");
  if (!time || !area) return {};
  const std::size_t readouts = std::min(time->size(), area->size());
  if (readouts < 2) return {};
  std::string text = (*time)[0].text + "\t" + (*area)[0].text + "\n";
  for (std::size_t i = 1; i < readouts; ++i) text += (*time)[i].text + "\t" + (*area)[i].text + "\n";
  return text;
}

}  // namespace platform::window
