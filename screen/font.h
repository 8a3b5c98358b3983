// Shift-JIS decoding and the 16-dot glyphs, compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen::font {

// 16 rows; bit 15 of each row is the leftmost pixel. Width 8 or 16.
struct Glyph {
  int width;
  const std::uint16_t* rows;
};

// One character of a Shift-JIS text starting at text[i]: its glyph and how
// many bytes it takes (1 or 2). Bytes that do not decode give the
// replacement glyph of their width; nothing is skipped silently.
struct Decoded {
  Glyph glyph;
  int bytes;
};
Decoded decode(std::string_view text, std::size_t i);

bool isLead(std::uint8_t b);   // first byte of a double-byte code
bool isTrail(std::uint8_t b);  // second byte of a double-byte code
// JIS X 0208 code (0x2121 .. 0x7E7E) of a double-byte Shift-JIS code, or 0
// when the pair names no JIS X 0208 position (CP932 extensions, user area).
std::uint16_t jisOf(std::uint8_t lead, std::uint8_t trail);

Glyph replacementHalf();
Glyph replacementFull();

// Conversions for the edges of the program: typed text in, readable test
// output out. A character the other side cannot hold becomes '?'.
std::string sjisFromUtf8(std::string_view utf8);
std::string utf8FromSjis(std::string_view sjis);

}  // namespace screen::font
