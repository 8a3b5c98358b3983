// Build-time tool for the web page: a small TrueType font made of the
// lesson's own 16-dot glyphs, holding the characters of the page's texts,
// so that the page reads the same on a machine with no Japanese font.
//
//   pagefont OUT FILE...
//
// Every character of the FILEs (UTF-8) outside ASCII gets its glyph, and
// so does printable ASCII. OUT ending in .css gets an @font-face rule with
// the font inline (a page opened from a folder may not load font files);
// any other OUT gets the font itself.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen/font.h"
#include "screen/utf8.h"

namespace {

namespace font = screen::font;
namespace utf8 = screen::utf8;

constexpr const char* kFamily = "Lesson Dots";  // the page's CSS names it so
constexpr int kDot = 8;                         // font units per glyph dot
constexpr int kRows = 16;
constexpr int kAscentRows = 14;                 // as in the Shinonome fonts
constexpr int kUnitsPerEm = kRows * kDot;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- Reading the texts.

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + path + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The code points of a UTF-8 text; a malformed byte is an error, since the
// page would show it as nothing we could draw.
std::vector<char32_t> codePoints(std::string_view text, const std::string& path) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = utf8::next(text, i);
    if (c == utf8::kInvalid) throw Failure(path + ": not UTF-8 at byte " + std::to_string(at));
    out.push_back(c);
  }
  return out;
}

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", v);
  return buf;
}

// Dashes that code page 932 spells with another code point of the same look.
char32_t sameLook(char32_t c) {
  switch (c) {
    case U'\u2014': return U'\u2015';  // em dash: the horizontal bar
    case U'\u2212': return U'\uFF0D';  // minus sign: the full-width hyphen-minus
    default: return c;
  }
}

// The glyph the lesson's screen shows for `c`, or none.
bool glyphOf(char32_t c, font::Glyph& glyph) {
  const std::string sjis = font::sjisFromUtf8(utf8::encode(sameLook(c)));
  if (sjis.empty() || sjis.size() > 2 || (sjis == "?" && c != U'?')) return false;
  const font::Decoded d = font::decode(sjis, 0);
  if (d.bytes != static_cast<int>(sjis.size())) return false;
  if (d.glyph.rows == font::replacementFull().rows || d.glyph.rows == font::replacementHalf().rows) return false;
  glyph = d.glyph;
  return true;
}

// --- The outlines: each run of dots in a row is a rectangle, grown down
// while the rows below repeat it.

struct Rect {
  int x0, x1, top, bottom;  // in dots; rows top .. bottom-1
};

std::vector<Rect> rectangles(const font::Glyph& g) {
  std::vector<Rect> done, open;
  for (int y = 0; y <= kRows; ++y) {
    std::vector<Rect> runs;
    if (y < kRows) {
      const unsigned row = g.rows[y];
      for (int x = 0; x < g.width;) {
        if (!(row & (0x8000u >> x))) {
          ++x;
          continue;
        }
        int end = x;
        while (end < g.width && (row & (0x8000u >> end))) ++end;
        runs.push_back({x, end, y, y + 1});
        x = end;
      }
    }
    std::vector<Rect> next;
    for (Rect& run : runs) {
      auto same = std::find_if(open.begin(), open.end(), [&](const Rect& r) { return r.x0 == run.x0 && r.x1 == run.x1; });
      if (same != open.end()) {
        same->bottom = y + 1;
        next.push_back(*same);
        open.erase(same);
      } else {
        next.push_back(run);
      }
    }
    done.insert(done.end(), open.begin(), open.end());
    open = std::move(next);
  }
  return done;
}

// --- The font file.

struct Bytes {
  std::string b;
  void u8(unsigned v) { b += static_cast<char>(v & 0xFF); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void s16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void tag(const char* t) { b.append(t, 4); }
  void pad4() {
    while (b.size() % 4) u8(0);
  }
  void put16(std::size_t at, unsigned v) {
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
  }
};

struct OutGlyph {
  char32_t code = 0;  // 0 for .notdef
  int advance = 0;    // font units
  std::vector<Rect> rects;
  std::string data;   // its glyf entry, empty for a blank glyph
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int points = 0;
};

// One glyf entry: rectangles as clockwise contours of four on-curve points.
void encode(OutGlyph& g) {
  if (g.rects.empty()) return;
  g.xMin = g.yMin = 1 << 20;
  g.xMax = g.yMax = -(1 << 20);
  std::vector<std::pair<int, int>> pts;
  for (const Rect& r : g.rects) {
    const int x0 = r.x0 * kDot, x1 = r.x1 * kDot;
    const int yTop = (kAscentRows - r.top) * kDot, yBottom = (kAscentRows - r.bottom) * kDot;
    pts.insert(pts.end(), {{x0, yBottom}, {x0, yTop}, {x1, yTop}, {x1, yBottom}});
    g.xMin = std::min(g.xMin, x0);
    g.xMax = std::max(g.xMax, x1);
    g.yMin = std::min(g.yMin, yBottom);
    g.yMax = std::max(g.yMax, yTop);
  }
  g.points = static_cast<int>(pts.size());
  Bytes out;
  out.s16(static_cast<int>(g.rects.size()));
  out.s16(g.xMin);
  out.s16(g.yMin);
  out.s16(g.xMax);
  out.s16(g.yMax);
  for (std::size_t i = 0; i < g.rects.size(); ++i) out.u16(static_cast<unsigned>(4 * i + 3));
  out.u16(0);  // no instructions
  // Flags, then the x and y steps: a zero step takes no byte, a step under
  // 256 one byte with its sign in the flag, any other two.
  Bytes xs, ys;
  int px = 0, py = 0;
  for (const auto& [x, y] : pts) {
    unsigned flag = 0x01;
    const int dx = x - px, dy = y - py;
    if (dx == 0) flag |= 0x10;
    else if (dx > -256 && dx < 256) {
      flag |= 0x02 | (dx > 0 ? 0x10 : 0);
      xs.u8(static_cast<unsigned>(dx > 0 ? dx : -dx));
    } else xs.s16(dx);
    if (dy == 0) flag |= 0x20;
    else if (dy > -256 && dy < 256) {
      flag |= 0x04 | (dy > 0 ? 0x20 : 0);
      ys.u8(static_cast<unsigned>(dy > 0 ? dy : -dy));
    } else ys.s16(dy);
    out.u8(flag);
    px = x;
    py = y;
  }
  out.b += xs.b;
  out.b += ys.b;
  out.pad4();
  g.data = std::move(out.b);
}

std::uint32_t checksum(const std::string& table) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < table.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < table.size() ? static_cast<std::uint8_t>(table[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

std::string utf16be(std::string_view ascii) {
  std::string s;
  for (char c : ascii) {
    s += '\0';
    s += c;
  }
  return s;
}

std::string makeFont(const std::set<char32_t>& chars) {
  std::vector<OutGlyph> glyphs(1);
  // .notdef: an empty box, should anything ever ask for it.
  glyphs[0].advance = kUnitsPerEm;
  glyphs[0].rects = {{2, 14, 1, 2}, {2, 14, 14, 15}, {2, 3, 2, 14}, {13, 14, 2, 14}};
  for (char32_t c : chars) {
    font::Glyph g{};
    if (!glyphOf(c, g)) throw Failure(hex(static_cast<unsigned>(c)) + " has no glyph in the lesson's font");
    OutGlyph out;
    out.code = c;
    out.advance = g.width * kDot;
    out.rects = rectangles(g);
    glyphs.push_back(std::move(out));
  }
  for (OutGlyph& g : glyphs) encode(g);

  const auto numGlyphs = static_cast<unsigned>(glyphs.size());
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0, maxPoints = 0, maxContours = 0, maxAdvance = 0;
  int minLsb = 1 << 20, minRsb = 1 << 20;
  long advanceSum = 0;
  for (const OutGlyph& g : glyphs) {
    maxAdvance = std::max(maxAdvance, g.advance);
    advanceSum += g.advance;
    if (g.rects.empty()) continue;
    xMin = std::min(xMin, g.xMin);
    yMin = std::min(yMin, g.yMin);
    xMax = std::max(xMax, g.xMax);
    yMax = std::max(yMax, g.yMax);
    maxPoints = std::max(maxPoints, g.points);
    maxContours = std::max(maxContours, static_cast<int>(g.rects.size()));
    minLsb = std::min(minLsb, g.xMin);
    minRsb = std::min(minRsb, g.advance - g.xMax);
  }
  const int ascent = kAscentRows * kDot, descent = (kRows - kAscentRows) * kDot;

  std::map<std::string, std::string> tables;

  Bytes glyf, loca;
  for (const OutGlyph& g : glyphs) {
    loca.u32(static_cast<std::uint32_t>(glyf.b.size()));
    glyf.b += g.data;
  }
  loca.u32(static_cast<std::uint32_t>(glyf.b.size()));
  tables["glyf"] = glyf.b;
  tables["loca"] = loca.b;

  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);  // revision 1.0
  head.u32(0);           // checkSumAdjustment, set last
  head.u32(0x5F0F3CF5);
  head.u16(0x000B);      // baseline and left edge at 0, whole ppem
  head.u16(kUnitsPerEm);
  head.u32(0), head.u32(0), head.u32(0), head.u32(0);  // no dates: the same bytes every build
  head.s16(xMin), head.s16(yMin), head.s16(xMax), head.s16(yMax);
  head.u16(0);   // macStyle
  head.u16(8);   // lowestRecPPEM
  head.s16(2);   // fontDirectionHint
  head.s16(1);   // long loca offsets
  head.s16(0);
  tables["head"] = head.b;

  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.s16(ascent), hhea.s16(-descent), hhea.s16(0);
  hhea.u16(static_cast<unsigned>(maxAdvance));
  hhea.s16(minLsb), hhea.s16(minRsb), hhea.s16(xMax);
  hhea.s16(1), hhea.s16(0), hhea.s16(0);  // upright caret
  for (int i = 0; i < 5; ++i) hhea.s16(0);  // reserved, metricDataFormat
  hhea.u16(numGlyphs);
  tables["hhea"] = hhea.b;

  Bytes hmtx;
  for (const OutGlyph& g : glyphs) {
    hmtx.u16(static_cast<unsigned>(g.advance));
    hmtx.s16(g.rects.empty() ? 0 : g.xMin);
  }
  tables["hmtx"] = hmtx.b;

  Bytes maxp;
  maxp.u32(0x00010000);
  maxp.u16(numGlyphs);
  maxp.u16(static_cast<unsigned>(maxPoints));
  maxp.u16(static_cast<unsigned>(maxContours));
  maxp.u16(0), maxp.u16(0);  // no composite glyphs
  maxp.u16(2);               // zones
  for (int i = 0; i < 4; ++i) maxp.u16(0);  // no twilight points, storage, functions
  maxp.u16(2);                              // the control program's stack
  for (int i = 0; i < 3; ++i) maxp.u16(0);  // no glyph instructions, no components
  tables["maxp"] = maxp.b;

  // A control program that turns grid-fitting off: at the page's sizes the
  // dots lie on the pixel grid already. A font with no instructions at all
  // gets FreeType's auto-hinter instead, which moves and stretches rows.
  tables["prep"] = std::string("\xB1\x01\x01\x8E", 4);  // PUSHB[2] 1 1, INSTCTRL

  const char32_t first = glyphs.size() > 1 ? glyphs[1].code : 0x20;
  const char32_t last = glyphs.back().code;
  Bytes os2;
  os2.u16(4);
  os2.s16(static_cast<int>(advanceSum / static_cast<long>(numGlyphs)));
  os2.u16(400), os2.u16(5), os2.u16(0);  // regular, medium width, installable
  os2.s16(kUnitsPerEm * 5 / 8), os2.s16(kUnitsPerEm * 5 / 8), os2.s16(0), os2.s16(kDot * 2);  // subscript
  os2.s16(kUnitsPerEm * 5 / 8), os2.s16(kUnitsPerEm * 5 / 8), os2.s16(0), os2.s16(kDot * 6);  // superscript
  os2.s16(kDot), os2.s16(kDot * 5);  // strikeout
  os2.s16(0);
  for (int i = 0; i < 10; ++i) os2.u8(0);  // panose
  for (int i = 0; i < 4; ++i) os2.u32(0);  // unicode ranges
  os2.tag("NONE");
  os2.u16(0x00C0);  // regular, use the typo metrics
  os2.u16(std::min<unsigned>(first, 0xFFFF)), os2.u16(std::min<unsigned>(last, 0xFFFF));
  os2.s16(ascent), os2.s16(-descent), os2.s16(0);
  os2.u16(static_cast<unsigned>(ascent)), os2.u16(static_cast<unsigned>(descent));
  os2.u32(1u << 17), os2.u32(0);  // the Japanese code page
  os2.s16(kDot * 7), os2.s16(kDot * 10);  // x height, cap height
  os2.u16(0), os2.u16(0x20), os2.u16(1);
  tables["OS/2"] = os2.b;

  // cmap: one format 4 table, one segment a run of consecutive codes.
  struct Segment {
    unsigned start, end;
    int delta;
  };
  std::vector<Segment> segments;
  for (unsigned gid = 1; gid < numGlyphs; ++gid) {
    const auto c = static_cast<unsigned>(glyphs[gid].code);
    if (c > 0xFFFF) throw Failure(hex(c) + " lies outside the font's table");
    if (!segments.empty() && segments.back().end + 1 == c) segments.back().end = c;
    else segments.push_back({c, c, static_cast<int>(gid) - static_cast<int>(c)});
  }
  segments.push_back({0xFFFF, 0xFFFF, 1});
  const auto count = static_cast<unsigned>(segments.size());
  unsigned range = 1, selector = 0;
  while (range * 2 <= count) range *= 2, ++selector;
  Bytes sub;
  sub.u16(4);
  sub.u16(16 + 8 * count);
  sub.u16(0);
  sub.u16(2 * count), sub.u16(2 * range), sub.u16(selector), sub.u16(2 * count - 2 * range);
  for (const Segment& s : segments) sub.u16(s.end);
  sub.u16(0);
  for (const Segment& s : segments) sub.u16(s.start);
  for (const Segment& s : segments) sub.s16(s.delta);
  for (std::size_t i = 0; i < segments.size(); ++i) sub.u16(0);
  Bytes cmap;
  cmap.u16(0), cmap.u16(2);
  cmap.u16(0), cmap.u16(3), cmap.u32(20);  // Unicode BMP
  cmap.u16(3), cmap.u16(1), cmap.u32(20);  // Windows, Unicode BMP
  cmap.b += sub.b;
  tables["cmap"] = cmap.b;

  const std::vector<std::pair<unsigned, std::string>> names = {
      {0, "Glyphs from the Shinonome 16-dot fonts, public domain"},
      {1, kFamily},
      {2, "Regular"},
      {3, std::string(kFamily) + " Regular"},
      {4, kFamily},
      {5, "Version 1.0"},
      {6, "LessonDots-Regular"},
  };
  Bytes name, strings;
  name.u16(0), name.u16(static_cast<unsigned>(names.size())), name.u16(static_cast<unsigned>(6 + 12 * names.size()));
  for (const auto& [id, text] : names) {
    const std::string s = utf16be(text);
    name.u16(3), name.u16(1), name.u16(0x0409), name.u16(id);
    name.u16(static_cast<unsigned>(s.size())), name.u16(static_cast<unsigned>(strings.b.size()));
    strings.b += s;
  }
  name.b += strings.b;
  tables["name"] = name.b;

  Bytes post;
  post.u32(0x00030000);
  post.u32(0);  // upright
  post.s16(-kDot), post.s16(kDot);  // underline
  post.u32(0);  // not all one width
  for (int i = 0; i < 4; ++i) post.u32(0);
  tables["post"] = post.b;

  // The file: the table directory (tags in order), then each table on a
  // four-byte boundary.
  const auto numTables = static_cast<unsigned>(tables.size());
  unsigned tRange = 1, tSelector = 0;
  while (tRange * 2 <= numTables) tRange *= 2, ++tSelector;
  Bytes file;
  file.u32(0x00010000);
  file.u16(numTables), file.u16(16 * tRange), file.u16(tSelector), file.u16(16 * numTables - 16 * tRange);
  std::size_t offset = 12 + 16 * tables.size();
  std::size_t headAt = 0;
  for (const auto& [tag, data] : tables) {
    file.tag(tag.c_str());
    file.u32(checksum(data));
    file.u32(static_cast<std::uint32_t>(offset));
    file.u32(static_cast<std::uint32_t>(data.size()));
    if (tag == "head") headAt = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    file.b += data;
    file.pad4();
  }
  const std::uint32_t adjust = 0xB1B0AFBAu - checksum(file.b);
  file.put16(headAt + 8, adjust >> 16);
  file.put16(headAt + 10, adjust & 0xFFFF);
  return file.b;
}

std::string base64(const std::string& in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  out.close();
  if (!out) throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pagefont OUT.css|OUT.ttf FILE...\n");
    return 2;
  }
  try {
    std::set<char32_t> chars;
    // '\' and '~' are the yen sign and the overline in the lesson's
    // half-width font; the browser's own font draws them better.
    for (char32_t c = 0x20; c < 0x7F; ++c) {
      font::Glyph g{};
      if (c != U'\\' && c != U'~' && glyphOf(c, g)) chars.insert(c);
    }
    for (int i = 2; i < argc; ++i) {
      for (char32_t c : codePoints(readFile(argv[i]), argv[i])) {
        if (c < 0x80 || chars.count(c)) continue;
        font::Glyph g{};
        if (!glyphOf(c, g))
          throw Failure(std::string(argv[i]) + ": " + hex(static_cast<unsigned>(c)) + " (" + utf8::encode(c) +
                        ") has no glyph in the lesson's font");
        chars.insert(c);
      }
    }
    const std::string ttf = makeFont(chars);
    const std::string out = argv[1];
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".css") == 0) {
      std::ostringstream css;
      css << "/* The page's texts in the lesson's own 16-dot glyphs (made by pagefont). */\n"
          << "@font-face {\n  font-family: \"" << kFamily << "\";\n"
          << "  src: url(data:font/ttf;base64," << base64(ttf) << ") format(\"truetype\");\n}\n";
      writeFile(out, css.str());
    } else {
      writeFile(out, ttf);
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "pagefont: %s\n", f.what());
    return 1;
  }
  return 0;
}
