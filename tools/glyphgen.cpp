// Build-time generator: turns the two 16-dot BDF fonts into constant glyph
// tables (font_data.cpp, declared in font_data.h) and asks the host's iconv for the code page 932
// mapping (sjis_map.h), so the program itself needs neither at run time.
//
//   glyphgen <jisx0208.bdf> <jisx0201.bdf> <outdir>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kCellHeight = 16;
constexpr int kJisSide = 94;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Rows = std::vector<std::uint16_t>;  // kCellHeight rows, bit 15 = leftmost

struct Font {
  std::map<long, Rows> glyphs;  // by BDF ENCODING
  long clipped = 0;             // glyphs that did not fit the cell
};

bool hexValue(char c, unsigned& v) {
  if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
  else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
  else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
  else return false;
  return true;
}

// Reads one BDF and places every glyph in a cell cellWidth x 16, using the
// glyph's BBX against the font's ascent so glyphs of any size land on the
// same baseline.
Font readBdf(const std::string& path, int cellWidth) {
  std::ifstream in(path);
  if (!in) throw Failure("cannot open " + path + ": " + std::strerror(errno));
  auto bad = [&](long line, const std::string& what) {
    return Failure(path + ":" + std::to_string(line) + ": " + what);
  };

  Font font;
  std::string line;
  long lineNo = 0;
  bool started = false;
  int ascent = -1;
  int boxHeight = 0, boxY = 0;
  bool haveBox = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (!started) {
      if (key.empty()) continue;
      if (key != "STARTFONT") throw bad(lineNo, "not a BDF font (no STARTFONT)");
      started = true;
      continue;
    }
    if (key == "FONT_ASCENT") {
      words >> ascent;
    } else if (key == "FONTBOUNDINGBOX") {
      int w = 0, x = 0;
      if (!(words >> w >> boxHeight >> x >> boxY)) throw bad(lineNo, "bad FONTBOUNDINGBOX");
      haveBox = true;
    } else if (key == "STARTCHAR") {
      if (ascent < 0) {
        if (!haveBox) throw bad(lineNo, "glyph before FONT_ASCENT or FONTBOUNDINGBOX");
        ascent = boxHeight + boxY;
      }
      long encoding = -1;
      bool haveBbx = false;
      int w = 0, h = 0, xoff = 0, yoff = 0;
      Rows rows(kCellHeight, 0);
      bool done = false;
      bool clipped = false;
      while (!done && std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream cw(line);
        std::string ck;
        cw >> ck;
        if (ck == "ENCODING") {
          if (!(cw >> encoding)) throw bad(lineNo, "bad ENCODING");
        } else if (ck == "BBX") {
          if (!(cw >> w >> h >> xoff >> yoff) || w < 0 || h < 0 || w > 64 || h > 64)
            throw bad(lineNo, "bad BBX");
          haveBbx = true;
        } else if (ck == "BITMAP") {
          if (!haveBbx) throw bad(lineNo, "BITMAP before BBX");
          const std::size_t digits = static_cast<std::size_t>((w + 7) / 8 * 2);
          // Bitmap row k sits at height yoff + h - 1 - k above the baseline.
          const int top = ascent - yoff - h;
          for (int k = 0; k < h; ++k) {
            if (!std::getline(in, line)) throw bad(lineNo, "file ends inside a BITMAP");
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() < digits) throw bad(lineNo, "BITMAP row too short");
            const int y = top + k;
            for (int x = 0; x < w; ++x) {
              unsigned nibble = 0;
              if (!hexValue(line[static_cast<std::size_t>(x / 4)], nibble))
                throw bad(lineNo, "bad hex digit in BITMAP");
              if (!((nibble >> (3 - x % 4)) & 1u)) continue;
              const int col = xoff + x;
              if (y < 0 || y >= kCellHeight || col < 0 || col >= cellWidth) {
                clipped = true;
                continue;
              }
              rows[static_cast<std::size_t>(y)] |= static_cast<std::uint16_t>(0x8000u >> col);
            }
          }
        } else if (ck == "ENDCHAR") {
          done = true;
        } else if (ck == "ENDFONT" || ck == "STARTCHAR") {
          throw bad(lineNo, "glyph without ENDCHAR");
        }
      }
      if (!done) throw bad(lineNo, "file ends inside a glyph");
      if (encoding < 0) continue;  // unencoded glyphs are unreachable
      if (clipped) ++font.clipped;
      font.glyphs[encoding] = rows;
    } else if (key == "ENDFONT") {
      return font;
    }
  }
  if (!started) throw Failure(path + ": empty file, not a BDF font");
  throw bad(lineNo, "file ends without ENDFONT");
}

// --- The code page 932 map, from the host's iconv.

struct Pair {
  char32_t unicode;
  unsigned sjis;
};

bool isLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::vector<Pair> readCodePage() {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw Failure(std::string("iconv cannot convert from CP932: ") + std::strerror(errno));
  std::vector<Pair> all;
  auto tryCode = [&](unsigned code) {
    char in[2];
    std::size_t inLeft = 0;
    if (code >= 0x100) in[inLeft++] = static_cast<char>(code >> 8);
    in[inLeft++] = static_cast<char>(code & 0xFF);
    unsigned char out[16];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return;
    if (sizeof out - outLeft != 4) return;  // one code, one character
    const char32_t cp = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                              static_cast<unsigned>(out[3]) << 24);
    // ASCII is handled directly; the user area holds no fixed characters.
    if (cp < 0x80 || (cp >= 0xE000 && cp <= 0xF8FF)) return;
    all.push_back({cp, code});
  };
  for (unsigned b = 0x80; b <= 0xFF; ++b)
    if (!isLead(b)) tryCode(b);
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!isLead(lead)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) tryCode(lead << 8 | trail);
  }
  iconv_close(cd);
  if (all.size() < 7000) throw Failure("iconv's CP932 gave only " + std::to_string(all.size()) +
                                       " characters; is the converter complete?");
  return all;
}

// Which of several codes for one character the program writes: the lowest,
// except that the copies in 0xED/0xEE give way to the extension codes 0xFA-0xFC.
unsigned preference(unsigned sjis) {
  const unsigned lead = sjis >> 8;
  return lead == 0xED || lead == 0xEE ? sjis + 0x10000 : sjis;
}

// --- Output.

std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw Failure("cannot write " + path + ": " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) throw Failure("cannot write " + path);
}

std::string rowsLine(const Rows& rows) {
  std::string s = "{";
  for (std::size_t r = 0; r < rows.size(); ++r)
    s += (r ? "," : "") + (rows[r] ? hex(rows[r], 1) : std::string("0"));
  return s + "},\n";
}

std::string fontData(const Font& kanji, const Font& half, const std::vector<Pair>& bySjis) {
  std::vector<unsigned> index(kJisSide * kJisSide, 0);
  std::string glyphs;
  unsigned count = 0;
  for (const auto& [code, rows] : kanji.glyphs) {
    const long row = (code >> 8) - 0x21, cell = (code & 0xFF) - 0x21;
    if (code > 0xFFFF || row < 0 || row >= kJisSide || cell < 0 || cell >= kJisSide) continue;
    index[static_cast<std::size_t>(row * kJisSide + cell)] = ++count;
    glyphs += rowsLine(rows);
  }
  if (count == 0) throw Failure("the JIS X 0208 font holds no glyph at JIS codes 0x2121-0x7E7E");

  std::string halfRows, halfPresent;
  unsigned halfCount = 0;
  const Rows blank(kCellHeight, 0);
  for (long b = 0; b < 256; ++b) {
    const auto it = half.glyphs.find(b);
    halfRows += rowsLine(it == half.glyphs.end() ? blank : it->second);
    halfPresent += it == half.glyphs.end() ? "0," : "1,";
    if (b % 32 == 31) halfPresent += "\n";
    halfCount += it != half.glyphs.end();
  }
  if (halfCount == 0) throw Failure("the JIS X 0201 font holds no glyph at codes 0-255");

  std::string s =
      "// Generated by glyphgen from the 16-dot fonts and iconv; do not edit.\n"
      "#include \"font_data.h\"\n\n"
      "namespace screen::font::data {\n\n";
  s += "const std::uint16_t kKanjiIndex[94 * 94] = {\n";
  for (std::size_t i = 0; i < index.size(); ++i)
    s += std::to_string(index[i]) + (i % 24 == 23 ? ",\n" : ",");
  s += "\n};\n\n";
  s += "const std::uint16_t kKanji[][16] = {\n" + glyphs + "};\n\n";
  s += "const std::uint16_t kHalf[256][16] = {\n" + halfRows + "};\n\n";
  s += "const std::uint8_t kHalfPresent[256] = {\n" + halfPresent + "};\n\n";
  s += "const SjisToUnicode kSjisToUnicode[] = {\n";
  for (std::size_t i = 0; i < bySjis.size(); ++i)
    s += "{" + hex(bySjis[i].sjis, 2) + "," + hex(bySjis[i].unicode, 4) + "}" +
         (i % 8 == 7 ? ",\n" : ",");
  s += "\n};\n";
  s += "const std::size_t kSjisToUnicodeCount = " + std::to_string(bySjis.size()) + ";\n\n";
  s += "}  // namespace screen::font::data\n";
  return s;
}

// The tables' declarations, for font_data.cpp and the font that reads them.
std::string fontDataHeader() {
  return "// Generated by glyphgen; do not edit. The tables of font_data.cpp.\n"
         "#pragma once\n\n"
         "#include <cstddef>\n#include <cstdint>\n\n"
         "namespace screen::font::data {\n\n"
         "struct SjisToUnicode {\n  unsigned short sjis;\n  char32_t unicode;\n};\n\n"
         "// By JIS (row - 1) * 94 + (cell - 1): 1 + the glyph's place in kKanji, 0 if none.\n"
         "extern const std::uint16_t kKanjiIndex[94 * 94];\n"
         "// 16 rows a glyph, bit 15 the leftmost pixel.\n"
         "extern const std::uint16_t kKanji[][16];\n"
         "// Bits 15..8 of each row; 0x00-0xFF as in JIS X 0201.\n"
         "extern const std::uint16_t kHalf[256][16];\n"
         "// Whether the font has a glyph for each kHalf code.\n"
         "extern const std::uint8_t kHalfPresent[256];\n"
         "// Every code page 932 code with its character, sorted by code.\n"
         "extern const SjisToUnicode kSjisToUnicode[];\n"
         "extern const std::size_t kSjisToUnicodeCount;\n\n"
         "}  // namespace screen::font::data\n";
}

std::string sjisMap(const std::vector<Pair>& byUnicode) {
  std::string s =
      "// Generated by glyphgen from iconv's CP932; do not edit.\n"
      "#pragma once\n\n"
      "namespace screen {\n\n"
      "struct SjisMapEntry {\n  char32_t unicode;\n  unsigned short sjis;\n};\n\n"
      "// Every character above ASCII that code page 932 holds, sorted by code point.\n"
      "inline constexpr SjisMapEntry kUnicodeToSjis[] = {\n";
  for (std::size_t i = 0; i < byUnicode.size(); ++i)
    s += "{" + hex(byUnicode[i].unicode, 4) + "," + hex(byUnicode[i].sjis, 2) + "}" +
         (i % 8 == 7 ? ",\n" : ",");
  s += "\n};\n\n}  // namespace screen\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <jisx0208.bdf> <jisx0201.bdf> <outdir>\n",
                 argc > 0 ? argv[0] : "glyphgen");
    return 2;
  }
  try {
    const Font kanji = readBdf(argv[1], 16);
    const Font half = readBdf(argv[2], 8);
    std::vector<Pair> bySjis = readCodePage();
    std::sort(bySjis.begin(), bySjis.end(),
              [](const Pair& a, const Pair& b) { return a.sjis < b.sjis; });

    std::vector<Pair> byUnicode = bySjis;
    std::sort(byUnicode.begin(), byUnicode.end(), [](const Pair& a, const Pair& b) {
      return a.unicode != b.unicode ? a.unicode < b.unicode
                                    : preference(a.sjis) < preference(b.sjis);
    });
    byUnicode.erase(std::unique(byUnicode.begin(), byUnicode.end(),
                                [](const Pair& a, const Pair& b) { return a.unicode == b.unicode; }),
                    byUnicode.end());

    const std::string data = fontData(kanji, half, bySjis);
    for (const auto* f : {&kanji, &half})
      if (f->clipped)
        std::fprintf(stderr, "glyphgen: warning: %ld glyphs of %s did not fit the cell\n",
                     f->clipped, f == &kanji ? argv[1] : argv[2]);
    const std::string dir = argv[3];
    writeFile(dir + "/font_data.h", fontDataHeader());
    writeFile(dir + "/font_data.cpp", data);
    writeFile(dir + "/sjis_map.h", sjisMap(byUnicode));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glyphgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
