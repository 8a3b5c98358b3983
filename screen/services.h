// The screen, text and keyboard services the lesson calls.
//
// Each operation forwards to the active console, or its run (screen/run.h). Texts are
// Shift-JIS bytes; write literals as "時間"_sj (screen/sjis_literal.h).
#pragma once

#include <string>
#include <string_view>

#include "screen/run.h"
#include "screen/sjis_literal.h"

// Graphics to the background colour, every text cell blank.
void PsCLS();
// The print rows: printing uses rows firstRow .. firstRow + rows - 1, and
// printing past the last of them scrolls them.
void PsCONSOLE(int firstRow, int rows);
// World (x1, y1) - (x2, y2) spans the graphics plane.
void PsWINDOW1(float x1, float y1, float x2, float y2);
// Solid one-pixel line, both ends included.
void PsLINE(float x1, float y1, float x2, float y2, int colour);
// Filled round dot of the given radius about (x, y).
void PsCIRCLE(float x, float y, float radius, int colour, int fillColour);
// Flood fill from (x, y) over every pixel not of the fill colour.
void PsPAINT(float x, float y, int colour);
// Text on the graphics plane, top-left corner at (x, y). Draw mode 0 sets the
// glyph's pixels to the colour, draw mode 1 to the background.
void PsSYMBOL40(float x, float y, std::string_view text, int xScale,
                int yScale, int colour, int drawMode);
void PsLOCATE(int column, int row);
void PsCOLOR(int colour);

// PRINT: item code 0 ends the line after the item, 2 leaves the cursor after it.
void PsPRINTs();
void PsPRINT5(std::string_view text, int itemCode);
void PsPRINTend();

// PRINT USING: the value through the format, then the line ends.
void PsPRINT_USINGs(std::string_view format);
void PsPRINT_USING4(float value, int itemCode);
void PsPRINT_USINGend();

std::string PfSPACE24(int count);
// The next held key as a one-character text, or the empty text; never waits.
std::string PfINKEY24();
// Waits for one key and returns it.
std::string PfINPUT241(int count);

// Ends the program from any call depth.
[[noreturn]] void PsEND();

// The event check, called in every pass of every loop of the lesson. Its
// common path is a count and a compare; every 10 ms of lesson time the pace
// looks at the clock, and takes keys and shows frames when they are due.
inline void PbCheckTrapMsg() { screen::checkEvents(); }
