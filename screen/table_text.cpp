/*
 * Finds the two rows by their first text and joins them column by column, so the labels themselves
 * become the header line.
 */
#include "screen/table_text.h"

#include <algorithm>

namespace screen {

std::string tableText(const std::vector<TextLine>& lines, const TableLabels& labels) {
  const auto row = [&](const std::string& label) -> const std::vector<ScreenText>* {
    if (label.empty()) return nullptr;
    for (const TextLine& line : lines)
      if (!line.entries.empty() && line.entries.front().text == label) return &line.entries;
    return nullptr;
  };
  const auto* time = row(labels.time);
  const auto* area = row(labels.area);
  if (!time || !area) return {};
  std::string text;
  // The shorter row sets the count: 4 times against 3 areas give 3 lines, header included.
  const std::size_t rows = std::min(time->size(), area->size());
  for (std::size_t i = 0; i < rows; ++i) text += (*time)[i].text + "\t" + (*area)[i].text + "\n";
  return text;
}

}  // namespace screen
