/*
 * Finds glyphs for Shift-JIS bytes and converts text between Shift-JIS and UTF-8. decode sorts
 * bytes into single and double, takes pairs through jisOf to a glyph table, and falls back to a
 * drawn box, so a caller gets a glyph and a step of 1 or 2 at any position. The conversions use
 * binary search instead, so their tables must be sorted by the code searched for.
 */
#include "screen/font.h"

#include <algorithm>
#include <array>

#include "font_data.h"  // generated, with font_data.cpp
#include "screen/utf8.h"
#include "sjis_map.h"

namespace screen::font {
namespace {

using Rows = std::array<std::uint16_t, 16>;

constexpr std::uint16_t bit(int col) { return static_cast<std::uint16_t>(0x8000u >> col); }

// A box with one diagonal: plainly a gap in the text, unlike any letter.
constexpr Rows makeHalfReplacement() {
  // 0xFE00 sets columns 0 to 6 and leaves column 7 as the gap between characters. The diagonal
  // moves one column every two rows, from column 1 at row 2 to column 6 at row 13.
  Rows r{};
  r[1] = r[14] = 0xFE00;
  for (int y = 2; y <= 13; ++y)
    r[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(bit(0) | bit(6) | bit(1 + (y - 2) / 2));
  return r;
}

// A box with both diagonals.
constexpr Rows makeFullReplacement() {
  Rows r{};
  r[1] = r[14] = 0x7FFE;
  for (int y = 2; y <= 13; ++y)
    r[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(bit(1) | bit(14) | bit(y) | bit(15 - y));
  return r;
}

// Glyph keeps only a pointer to its rows, so these boxes must last as long as the program.
constexpr Rows kHalfReplacement = makeHalfReplacement();
constexpr Rows kFullReplacement = makeFullReplacement();

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

Glyph halfGlyph(std::uint8_t b) {
  const bool printable = (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
  if (!printable || !data::kHalfPresent[b]) return replacementHalf();
  return {8, data::kHalf[b]};
}

// The table has 94 cells a row: 0x2422 is row 3, cell 1, entry 283. An entry of 0 means no glyph,
// so stored positions are one too high and are reduced by 1.
Glyph fullGlyph(std::uint16_t jis) {
  if (jis == 0) return replacementFull();
  const int row = (jis >> 8) - 0x21, cell = (jis & 0xFF) - 0x21;
  const std::uint16_t index = data::kKanjiIndex[row * 94 + cell];
  if (index == 0) return replacementFull();
  return {16, data::kKanji[index - 1]};
}

}  // namespace

bool isLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool isTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// For 0x82 0xA0, pair is 1 and t is 95, which gives row 4, cell 2 and the code 0x2422.
std::uint16_t jisOf(std::uint8_t lead, std::uint8_t trail) {
  if (!isLead(lead) || !isTrail(trail) || lead >= 0xF0) return 0;
  // Each lead byte covers two JIS rows; the trail's 188 values run through
  // the odd row's 94 cells, then the even row's.
  const int pair = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
  // 0x7F is not a trail byte, so later values close the gap: 0x7E gives 62 and 0x80 gives 63.
  const int t = trail - 0x40 - (trail > 0x7F ? 1 : 0);
  const int row = 2 * pair + 1 + (t >= 94 ? 1 : 0);
  const int cell = t % 94 + 1;
  return static_cast<std::uint16_t>((row + 0x20) << 8 | (cell + 0x20));
}

Glyph replacementHalf() { return {8, kHalfReplacement.data()}; }
Glyph replacementFull() { return {16, kFullReplacement.data()}; }

Decoded decode(std::string_view text, std::size_t i) {
  if (i >= text.size()) return {replacementHalf(), 1};
  const std::uint8_t b = byteAt(text, i);
  if (!isLead(b)) return {halfGlyph(b), 1};
  if (i + 1 < text.size() && isTrail(byteAt(text, i + 1)))
    return {fullGlyph(jisOf(b, byteAt(text, i + 1))), 2};
  // A lead byte without a valid trail takes one byte, so the byte after it is decoded on its own.
  return {replacementHalf(), 1};
}

std::string sjisFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = utf8::next(utf8, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const auto* end = std::end(kUnicodeToSjis);
    const auto* it = std::lower_bound(std::begin(kUnicodeToSjis), end, cp,
                                      [](const SjisMapEntry& e, char32_t c) { return e.unicode < c; });
    if (cp == utf8::kInvalid || it == end || it->unicode != cp) {
      out.push_back('?');
      continue;
    }
    // Codes below 0x100 are single bytes; larger ones are written lead byte first.
    if (it->sjis >= 0x100) out.push_back(static_cast<char>(it->sjis >> 8));
    out.push_back(static_cast<char>(it->sjis & 0xFF));
  }
  return out;
}

std::string utf8FromSjis(std::string_view sjis) {
  std::string out;
  // Only a first guess at the size: a single byte can become three in UTF-8, and the string then
  // grows.
  out.reserve(sjis.size() * 3 / 2);
  const auto* begin = data::kSjisToUnicode;
  const auto* end = begin + data::kSjisToUnicodeCount;
  for (std::size_t i = 0; i < sjis.size();) {
    const std::uint8_t b = byteAt(sjis, i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    unsigned code = b;
    ++i;
    // A valid pair is looked up as one code, so an unknown pair gives one '?' and not two.
    if (isLead(b) && i < sjis.size() && isTrail(byteAt(sjis, i))) code = code << 8 | byteAt(sjis, i++);
    const auto* it = std::lower_bound(begin, end, code, [](const data::SjisToUnicode& e, unsigned c) {
      return e.sjis < c;
    });
    if (it != end && it->sjis == code) utf8::append(out, it->unicode);
    else out.push_back('?');
  }
  return out;
}

}  // namespace screen::font
