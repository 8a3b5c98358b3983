#include "screen/font.h"

#include <algorithm>
#include <array>

#include "sjis_map.h"

// Made by glyphgen in font_data.cpp; the declarations there match these.
namespace screen::font::data {
struct SjisToUnicode {
  unsigned short sjis;
  char32_t unicode;
};
extern const std::uint16_t kKanjiIndex[94 * 94];
extern const std::uint16_t kKanji[][16];
extern const std::uint16_t kHalf[256][16];
extern const std::uint8_t kHalfPresent[256];
extern const SjisToUnicode kSjisToUnicode[];
extern const std::size_t kSjisToUnicodeCount;
}  // namespace screen::font::data

namespace screen::font {
namespace {

using Rows = std::array<std::uint16_t, 16>;

constexpr std::uint16_t bit(int col) { return static_cast<std::uint16_t>(0x8000u >> col); }

// A box with one diagonal: plainly a gap in the text, unlike any letter.
constexpr Rows makeHalfReplacement() {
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

constexpr Rows kHalfReplacement = makeHalfReplacement();
constexpr Rows kFullReplacement = makeFullReplacement();

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

Glyph halfGlyph(std::uint8_t b) {
  const bool printable = (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
  if (!printable || !data::kHalfPresent[b]) return replacementHalf();
  return {8, data::kHalf[b]};
}

Glyph fullGlyph(std::uint16_t jis) {
  if (jis == 0) return replacementFull();
  const int row = (jis >> 8) - 0x21, cell = (jis & 0xFF) - 0x21;
  const std::uint16_t index = data::kKanjiIndex[row * 94 + cell];
  if (index == 0) return replacementFull();
  return {16, data::kKanji[index - 1]};
}

void appendUtf8(std::string& out, char32_t cp) {
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | (cp >> 12 & 0x3F));
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The next code point of a UTF-8 text, or kInvalid after consuming one
// ill-formed piece: a bad byte, or the valid start of a sequence that breaks
// off. So one '?' stands for each such piece and no good character is eaten.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const std::uint8_t b = byteAt(s, i++);
  if (b < 0x80) return b;
  int more;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    cp = b & 0x0Fu;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    cp = b & 0x07u;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kInvalid;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= s.size()) return kInvalid;
    const std::uint8_t c = byteAt(s, i);
    if (c < lo || c > hi) return kInvalid;
    cp = cp << 6 | (c & 0x3Fu);
    ++i;
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

}  // namespace

bool isLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool isTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

std::uint16_t jisOf(std::uint8_t lead, std::uint8_t trail) {
  if (!isLead(lead) || !isTrail(trail) || lead >= 0xF0) return 0;
  // Each lead byte covers two JIS rows; the trail's 188 values run through
  // the odd row's 94 cells, then the even row's.
  const int pair = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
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
  return {replacementHalf(), 1};
}

std::string sjisFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const auto* end = std::end(kUnicodeToSjis);
    const auto* it = std::lower_bound(std::begin(kUnicodeToSjis), end, cp,
                                      [](const SjisMapEntry& e, char32_t c) { return e.unicode < c; });
    if (cp == kInvalid || it == end || it->unicode != cp) {
      out.push_back('?');
      continue;
    }
    if (it->sjis >= 0x100) out.push_back(static_cast<char>(it->sjis >> 8));
    out.push_back(static_cast<char>(it->sjis & 0xFF));
  }
  return out;
}

std::string utf8FromSjis(std::string_view sjis) {
  std::string out;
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
    if (isLead(b) && i < sjis.size() && isTrail(byteAt(sjis, i))) code = code << 8 | byteAt(sjis, i++);
    const auto* it = std::lower_bound(begin, end, code, [](const data::SjisToUnicode& e, unsigned c) {
      return e.sjis < c;
    });
    if (it != end && it->sjis == code) appendUtf8(out, it->unicode);
    else out.push_back('?');
  }
  return out;
}

}  // namespace screen::font
