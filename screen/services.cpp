/*
 * Thin forwarding from the lesson's calls to whatever console or run is active at the moment of
 * the call, so one must be active first. Drawing and printing go to the console, key reads through
 * pollKey and waitForKey. The PRINT USING format is held by the console between calls.
 */
#include "screen/services.h"

#include "screen/console.h"
#include "screen/number_format.h"
#include "screen/run.h"

using screen::active;

void PsCLS() { active().clear(); }
void PsCONSOLE(int firstRow, int rows) { active().setPrintRows(firstRow, rows); }
void PsWINDOW1(float x1, float y1, float x2, float y2) { active().setWorld(x1, y1, x2, y2); }
void PsLINE(float x1, float y1, float x2, float y2, int colour) {
  active().line(x1, y1, x2, y2, colour);
}
void PsCIRCLE(float x, float y, float radius, int colour, int fillColour) {
  active().dot(x, y, radius, colour, fillColour);
}
void PsPAINT(float x, float y, int colour) { active().paint(x, y, colour); }
void PsSYMBOL40(float x, float y, std::string_view text, int xScale, int yScale, int colour,
                int drawMode) {
  active().symbol(x, y, text, xScale, yScale, colour, drawMode);
}
void PsLOCATE(int column, int row) { active().locate(column, row); }
void PsCOLOR(int colour) { active().setTextColour(colour); }

// The opening and closing calls of a print do nothing; each item prints as it comes.
void PsPRINTs() {}
void PsPRINT5(std::string_view text, int itemCode) {
  screen::Console& c = active();
  c.print(text);
  if (itemCode == 0) c.newLine();
}
void PsPRINTend() {}

void PsPRINT_USINGs(std::string_view format) { active().setUsingFormat(format); }
void PsPRINT_USING4(float value, int itemCode) {
  screen::Console& c = active();
  c.print(screen::formatUsing(c.usingFormat(), value));
  if (itemCode == 0) c.newLine();
}
void PsPRINT_USINGend() {}

// A negative count would turn into a huge size, so it gives an empty text instead.
std::string PfSPACE24(int count) { return std::string(count > 0 ? static_cast<std::size_t>(count) : 0, ' '); }

std::string PfINKEY24() { return screen::pollKey(); }

std::string PfINPUT241(int count) {
  std::string keys;
  // Counts keys, not bytes; zero or less returns at once without waiting.
  for (int i = 0; i < count; ++i) keys += screen::waitForKey();
  return keys;
}

void PsEND() { throw screen::ProgramEnd{}; }
