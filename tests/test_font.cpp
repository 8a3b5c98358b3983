// The Shift-JIS decoding and glyph table, checked against the host's iconv
// where it can serve as an independent reference.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/font.h"
#include "screen/sjis_literal.h"

namespace {

using namespace screen::font;

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nothing if any of it does not convert.
  std::optional<std::string> operator()(std::string_view text) {
    std::string in(text);
    std::string out(text.size() * 4 + 16, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string bytes(unsigned code) {
  std::string s;
  if (code >= 0x100) s.push_back(static_cast<char>(code >> 8));
  s.push_back(static_cast<char>(code & 0xFF));
  return s;
}

std::string hexOf(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Every double-byte code: lead 0x81-0x9F, 0xE0-0xFC; trail 0x40-0x7E, 0x80-0xFC.
std::vector<unsigned> allDoubleByteCodes() {
  std::vector<unsigned> codes;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) codes.push_back(lead << 8 | trail);
  }
  return codes;
}

bool sameGlyph(const Glyph& a, const Glyph& b) {
  if (a.width != b.width) return false;
  for (int r = 0; r < 16; ++r)
    if (a.rows[r] != b.rows[r]) return false;
  return true;
}

int inkCount(const Glyph& g) {
  int n = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < g.width; ++c) n += (g.rows[r] >> (15 - c)) & 1;
  return n;
}

bool isReplacement(const Glyph& g) {
  return sameGlyph(g, replacementHalf()) || sameGlyph(g, replacementFull());
}

Glyph glyphOf(std::string_view text) { return decode(text, 0).glyph; }

// Collects mismatches over a large sweep so one fault does not print
// thousands of lines.
struct Mismatches {
  int count = 0;
  std::string first;
  void add(const std::string& what) {
    if (count++ < 8) first += what + "\n";
  }
};

// --- Compile-time literals.

TEST(SjisLiteral, GivesTheCodePage932Bytes) {
  struct Case {
    std::string got;
    std::string_view want;
  };
  const Case cases[] = {
      {"時間"_sj, "\x8E\x9E\x8A\xD4"},
      {"面積"_sj, "\x96\xCA\x90\xCF"},
      {"Ｑ"_sj, "\x82\x70"},
      {"△"_sj, "\x81\xA2"},
      {"，"_sj, "\x81\x43"},
      {"。"_sj, "\x81\x42"},
      {"ｱ"_sj, "\xB1"},
      {"ﾟ"_sj, "\xDF"},
      {" ###.# "_sj, " ###.# "},
      {"Ａ=1"_sj, "\x82\x60=1"},
      // A character with several codes takes the lowest, except that the
      // extension codes 0xFA-0xFC win over their copies in 0xED/0xEE.
      {"≒"_sj, "\x81\xE0"},  // not the row 13 copy 87 90
      {"∵"_sj, "\x81\xE6"},  // not 87 9A or FA 5B
      {"￢"_sj, "\x81\xCA"},  // not EE F9 or FA 54
      {"Ⅰ"_sj, "\x87\x54"},  // not FA 4A
      {"ⅰ"_sj, "\xFA\x40"},  // not EE EF
      {"纊"_sj, "\xFA\x5C"},  // not ED 40
      {"＼"_sj, "\x81\x5F"},
      {"～"_sj, "\x81\x60"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(c.got), hexOf(c.want));
    EXPECT_EQ(hexOf(sjisFromUtf8(utf8FromSjis(c.want))), hexOf(c.want))
        << "run-time conversion disagrees for " << hexOf(c.want);
  }
}

// --- JIS positions.

TEST(JisOf, AgreesWithIconvOnEveryDoubleByteCode) {
  Iconv toEuc("EUC-JP", "SHIFT_JIS");
  ASSERT_TRUE(toEuc.ok()) << "iconv has no SHIFT_JIS to EUC-JP converter";
  Mismatches bad;
  int checked = 0;
  std::set<std::uint16_t> positions;
  for (unsigned code : allDoubleByteCodes()) {
    const auto lead = static_cast<std::uint8_t>(code >> 8);
    const auto trail = static_cast<std::uint8_t>(code & 0xFF);
    const std::uint16_t got = jisOf(lead, trail);
    char where[64];
    std::snprintf(where, sizeof where, "%04X -> %04X", code, got);
    if (lead >= 0xF0) {
      if (got != 0) bad.add(std::string(where) + ", want 0");
      continue;
    }
    const auto euc = toEuc(bytes(code));
    if (euc && euc->size() == 2 && static_cast<unsigned char>((*euc)[0]) >= 0xA1 &&
        static_cast<unsigned char>((*euc)[1]) >= 0xA1) {
      ++checked;
      const unsigned want = (static_cast<unsigned char>((*euc)[0]) << 8 |
                             static_cast<unsigned char>((*euc)[1])) - 0x8080;
      if (got != want) bad.add(std::string(where) + ", iconv says " + hexOf(*euc));
    }
    // Codes iconv has no character for still name a cell of the grid.
    if ((got >> 8) < 0x21 || (got >> 8) > 0x7E || (got & 0xFF) < 0x21 || (got & 0xFF) > 0x7E)
      bad.add(std::string(where) + ", outside the 94x94 grid");
    positions.insert(got);
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
  EXPECT_EQ(checked, 6879) << "JIS X 0208 holds 6879 characters";
  EXPECT_EQ(positions.size(), 94u * 94u) << "leads 0x81-0xEF must cover each cell exactly once";
}

TEST(JisOf, IsZeroForBytesThatFormNoPair) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x41, 0x41}, {0x80, 0x40}, {0xA0, 0x40}, {0xB1, 0x40}, {0xDF, 0x80}, {0xFD, 0x40},
      {0xFF, 0x40}, {0x81, 0x3F}, {0x81, 0x7F}, {0x81, 0xFD}, {0x88, 0x20}, {0xE0, 0x00},
  };
  for (const auto& [lead, trail] : cases)
    EXPECT_EQ(jisOf(lead, trail), 0) << std::hex << +lead << " " << +trail;
}

// --- Decoding.

TEST(Decode, WidthsAndByteCounts) {
  enum Kind { Real, Replaced };
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t at;
    int width;
    int bytes;
    Kind kind;
  };
  const Case cases[] = {
      {"ASCII", "A", 0, 8, 1, Real},
      {"space", " ", 0, 8, 1, Real},
      {"trail-range ASCII", "@", 0, 8, 1, Real},
      {"half-width katakana", "\xB1", 0, 8, 1, Real},
      {"last half-width katakana", "\xDF", 0, 8, 1, Real},
      {"double-byte", "\x8E\x9E", 0, 16, 2, Real},
      {"double-byte after ASCII", "A\x8A\xD4", 1, 16, 2, Real},
      {"double-byte, trail 0x80", "\x8E\x80", 0, 16, 2, Real},
      {"double-byte, trail 0xFC", "\x88\xFC", 0, 16, 2, Real},
      {"two leads make a pair", "\x81\x81", 0, 16, 2, Real},
      {"lead at end", "\x8E", 0, 8, 1, Replaced},
      {"lead at end after text", "AB\xE0", 2, 8, 1, Replaced},
      {"lead + space", "\x8E ", 0, 8, 1, Replaced},
      {"space after a broken lead", "\x8E ", 1, 8, 1, Real},
      {"lead + 0x7F", "\x8E\x7F", 0, 8, 1, Replaced},
      {"lead + 0xFD", "\x8E\xFD", 0, 8, 1, Replaced},
      {"lead + NUL", std::string_view("\x8E\0", 2), 0, 8, 1, Replaced},
      {"NUL", std::string_view("\0", 1), 0, 8, 1, Replaced},
      {"control byte", "\x1B", 0, 8, 1, Replaced},
      {"DEL", "\x7F", 0, 8, 1, Replaced},
      {"0x80", "\x80", 0, 8, 1, Replaced},
      {"0xA0", "\xA0", 0, 8, 1, Replaced},
      {"0xFD", "\xFD", 0, 8, 1, Replaced},
      {"0xFE", "\xFE", 0, 8, 1, Replaced},
      {"0xFF", "\xFF", 0, 8, 1, Replaced},
      {"row 13 extension", "\x87\x40", 0, 16, 2, Replaced},
      {"unassigned row 9", "\x85\x40", 0, 16, 2, Replaced},
      {"unassigned cell in row 2", "\x81\xAD", 0, 16, 2, Replaced},
      {"0xED copy of an extension", "\xED\x40", 0, 16, 2, Replaced},
      {"user area", "\xF0\x40", 0, 16, 2, Replaced},
      {"0xFA extension", "\xFA\x40", 0, 16, 2, Replaced},
      {"last double-byte code", "\xFC\xFC", 0, 16, 2, Replaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.text, c.at);
    EXPECT_EQ(d.bytes, c.bytes);
    EXPECT_EQ(d.glyph.width, c.width);
    EXPECT_EQ(isReplacement(d.glyph), c.kind == Replaced);
  }
}

// The font holds all of JIS X 0208, so a double-byte code shows a real glyph
// exactly when it names a JIS X 0208 character.
TEST(Decode, DoubleByteCodesShowAGlyphExactlyForJisX0208Characters) {
  Iconv toEuc("EUC-JP", "SHIFT_JIS");
  ASSERT_TRUE(toEuc.ok()) << "iconv has no SHIFT_JIS to EUC-JP converter";
  Mismatches bad;
  for (unsigned code : allDoubleByteCodes()) {
    const std::string text = bytes(code);
    const Decoded d = decode(text, 0);
    const bool inJis = (code >> 8) < 0xF0 && toEuc(text).has_value();
    if (d.bytes != 2 || d.glyph.width != 16 || isReplacement(d.glyph) == inJis)
      bad.add(hexOf(text) + (inJis ? "should show a glyph" : "should show the replacement"));
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
}

// --- Glyphs.

TEST(Glyphs, ReplacementsAreVisibleAndUnlikeAnyRealGlyph) {
  const Glyph half = replacementHalf(), full = replacementFull();
  EXPECT_EQ(half.width, 8);
  EXPECT_EQ(full.width, 16);
  EXPECT_GE(inkCount(half), 20);
  EXPECT_GE(inkCount(full), 40);
  EXPECT_FALSE(sameGlyph(half, glyphOf("A")));
  EXPECT_FALSE(sameGlyph(half, glyphOf(" ")));
  EXPECT_FALSE(sameGlyph(full, glyphOf("\x81\x40")));  // full-width space
  EXPECT_FALSE(sameGlyph(full, glyphOf("\x81\xA1")));  // filled square
  EXPECT_FALSE(sameGlyph(full, glyphOf("\x81\xA0")));  // hollow square

  // No real glyph may look like a replacement, or a gap would pass for text.
  Mismatches bad;
  for (unsigned b = 0; b < 256; ++b) {
    const std::string text = bytes(b);
    const Glyph g = glyphOf(text);
    if (g.rows != half.rows && sameGlyph(g, half)) bad.add(hexOf(text));
  }
  for (unsigned code : allDoubleByteCodes()) {
    const std::string text = bytes(code);
    const Glyph g = glyphOf(text);
    if (g.rows != full.rows && sameGlyph(g, full)) bad.add(hexOf(text));
  }
  EXPECT_EQ(bad.count, 0) << "real glyphs drawn like a replacement:\n" << bad.first;
}

// The replacements as the learner sees them: a box with one diagonal for a
// half-width gap, a box with both diagonals for a full-width one.
TEST(Glyphs, ReplacementsAreBoxesWithDiagonals) {
  const auto picture = [](const Glyph& g) {
    std::string rows;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < g.width; ++x) rows += g.rows[y] & (0x8000u >> x) ? '#' : '.';
      rows += '\n';
    }
    return rows;
  };
  EXPECT_EQ(picture(replacementHalf()),
            "........\n" "#######.\n" "##....#.\n" "##....#.\n" "#.#...#.\n" "#.#...#.\n" "#..#..#.\n" "#..#..#.\n"
            "#...#.#.\n" "#...#.#.\n" "#....##.\n" "#....##.\n" "#.....#.\n" "#.....#.\n" "#######.\n" "........\n");
  EXPECT_EQ(picture(replacementFull()),
            "................\n" ".##############.\n" ".##..........##.\n" ".#.#........#.#.\n"
            ".#..#......#..#.\n" ".#...#....#...#.\n" ".#....#..#....#.\n" ".#.....##.....#.\n"
            ".#.....##.....#.\n" ".#....#..#....#.\n" ".#...#....#...#.\n" ".#..#......#..#.\n"
            ".#.#........#.#.\n" ".##..........##.\n" ".##############.\n" "................\n");
}

TEST(Glyphs, SpotChecks) {
  EXPECT_GT(inkCount(glyphOf("A")), 10);
  EXPECT_EQ(inkCount(glyphOf(" ")), 0);
  EXPECT_EQ(inkCount(glyphOf("\x81\x40")), 0);  // full-width space
  EXPECT_GT(inkCount(glyphOf("\x8E\x9E")), 30);  // 時
}

struct InkCentre {
  double x, y;
};

InkCentre inkCentre(const Glyph& g) {
  double sx = 0, sy = 0;
  int n = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < g.width; ++c)
      if ((g.rows[r] >> (15 - c)) & 1) {
        sx += c;
        sy += r;
        ++n;
      }
  return n ? InkCentre{sx / n, sy / n} : InkCentre{-1, -1};
}

int lowestInkRow(const Glyph& g) {
  for (int r = 15; r >= 0; --r)
    if (g.rows[r]) return r;
  return -1;
}

// Mirror images of each other tell whether bits and rows were placed the
// right way round: the first's ink must sit left of (or above) the second's.
TEST(Glyphs, InkSitsTheRightWayRound) {
  struct Case {
    std::string_view first, second;
    bool vertical;
  };
  const Case cases[] = {
      {"L", "J", false},
      {"\x82\x6B", "\x82\x69", false},  // Ｌ Ｊ
      {"\x84\xA7", "\x84\xA5", false},  // ┤ ├
      {"^", "_", true},
      {"\x81\x50", "\x81\x51", true},  // ￣ ＿
      {"\xA2", "\xA3", true},            // ｢ ｣
  };
  for (const auto& c : cases) {
    const InkCentre a = inkCentre(glyphOf(c.first)), b = inkCentre(glyphOf(c.second));
    ASSERT_GE(a.x, 0) << hexOf(c.first);
    ASSERT_GE(b.x, 0) << hexOf(c.second);
    if (c.vertical) EXPECT_LT(a.y, b.y) << hexOf(c.first) << "above " << hexOf(c.second);
    else EXPECT_LT(a.x, b.x) << hexOf(c.first) << "left of " << hexOf(c.second);
  }
  // The tail of g hangs below the baseline that A stands on.
  EXPECT_GT(lowestInkRow(glyphOf("g")), lowestInkRow(glyphOf("A")));
}

TEST(Glyphs, HalfWidthGlyphsUseOnlyTheirEightColumnsAndDiffer) {
  std::vector<unsigned> codes;
  for (unsigned b = 0x21; b <= 0x7E; ++b) codes.push_back(b);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) codes.push_back(b);
  for (unsigned b : codes) {
    const Glyph g = glyphOf(bytes(b));
    EXPECT_FALSE(isReplacement(g)) << std::hex << b;
    EXPECT_GT(inkCount(g), 0) << std::hex << b;
    for (int r = 0; r < 16; ++r) EXPECT_EQ(g.rows[r] & 0xFF, 0) << std::hex << b << " row " << r;
  }
  for (std::size_t i = 0; i < codes.size(); ++i)
    for (std::size_t j = i + 1; j < codes.size(); ++j)
      EXPECT_FALSE(sameGlyph(glyphOf(bytes(codes[i])), glyphOf(bytes(codes[j]))))
          << std::hex << codes[i] << " and " << codes[j] << " look the same";
}

// --- Conversions.

TEST(Conversion, LessonTextsRoundTrip) {
  Iconv toSjis("CP932", "UTF-8");
  ASSERT_TRUE(toSjis.ok()) << "iconv has no UTF-8 to CP932 converter";
#define WITH_SJ(s) s, s##_sj
  struct Case {
    std::string_view utf8;
    std::string literal;
  };
  const Case cases[] = {
      {WITH_SJ("エンターキーを押してください。点Ｑが移動します。")},
      {WITH_SJ("このとき，△ＡＢＱの面積はどうなるでしょう。")},
      {WITH_SJ("また，Ａのキーを押すと数値が表示されます。")},
      {WITH_SJ(" 終了しますか。（Ｙ＝１，Ｎ＝９） ")},
      {WITH_SJ("２００平方センチメートル")},
      {WITH_SJ("ｴﾝﾀｰｷｰ A=1.5")},
  };
#undef WITH_SJ
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    const auto want = toSjis(c.utf8);
    ASSERT_TRUE(want.has_value());
    const std::string sjis = sjisFromUtf8(c.utf8);
    EXPECT_EQ(hexOf(sjis), hexOf(*want));
    EXPECT_EQ(hexOf(c.literal), hexOf(*want));
    EXPECT_EQ(utf8FromSjis(sjis), c.utf8);
  }
}

// utf8FromSjis gives iconv's character for every code, or '?' where code page
// 932 has none (and in the user area, which holds no fixed characters); and
// sjisFromUtf8 sends each such character back to a code meaning the same.
TEST(Conversion, EveryCodeAgreesWithIconv) {
  Iconv toUtf8("UTF-8", "CP932");
  ASSERT_TRUE(toUtf8.ok()) << "iconv has no CP932 to UTF-8 converter";
  std::vector<unsigned> codes = allDoubleByteCodes();
  for (unsigned b = 0x80; b <= 0xFF; ++b)
    if (!isLead(static_cast<std::uint8_t>(b))) codes.push_back(b);
  Mismatches bad;
  int mapped = 0;
  for (unsigned code : codes) {
    const std::string text = bytes(code);
    auto want = toUtf8(text);
    const bool userArea = want && want->size() == 3 &&
                          static_cast<unsigned char>((*want)[0]) == 0xEE;  // U+E000..U+EFFF
    if (!want || userArea) want = "?";
    const std::string got = utf8FromSjis(text);
    if (got != *want) {
      bad.add(hexOf(text) + "gives " + hexOf(got) + "want " + hexOf(*want));
      continue;
    }
    if (got == "?") continue;
    ++mapped;
    const std::string back = sjisFromUtf8(got);
    if (toUtf8(back) != got) bad.add(hexOf(text) + "comes back as " + hexOf(back));
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
  EXPECT_GT(mapped, 7000);
}

TEST(Conversion, BadInputBecomesQuestionMarks) {
  struct Case {
    std::string_view in, out;
  };
  const Case fromUtf8[] = {
      {"plain ASCII ~\\", "plain ASCII ~\\"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"\x80", "?"},                          // stray continuation byte
      {"\xC3", "?"},                          // cut off at the end
      {"\xE6\x99" "A", "?A"},                 // cut off before a good character
      {"\xC0\xAF", "??"},                     // overlong
      {"\xE0\x80\xAF", "???"},                // overlong
      {"\xED\xA0\x80", "???"},                // surrogate
      {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
      {"\xFF" "A", "?A"},
      {"\xF0\x9F\x98\x80", "?"},              // U+1F600: valid, not in code page 932
      {"\xC3\xA9", "?"},                      // é
      {"\xE6\x99\x82" "x", "\x8E\x9E" "x"},   // 時
  };
  for (const auto& c : fromUtf8) EXPECT_EQ(hexOf(sjisFromUtf8(c.in)), hexOf(c.out)) << hexOf(c.in);

  const Case fromSjis[] = {
      {"\x01\x7F", "\x01\x7F"},
      {"\x8E", "?"},             // lead at the end
      {"\x8E ", "? "},           // lead without a trail
      {"\x80\xA0\xFD\xFE\xFF", "?????"},
      {"\x85\x40", "?"},         // unassigned
      {"\xF0\x40", "?"},         // user area
      {"\x87\x40", "\xE2\x91\xA0"},  // ①: no glyph, but a character all the same
      {"\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"},
  };
  for (const auto& c : fromSjis) EXPECT_EQ(hexOf(utf8FromSjis(c.in)), hexOf(c.out)) << hexOf(c.in);
}

}  // namespace
