/*
 * Turns the texts on a screen into reading lines, the news since the frame before and the pieces a
 * learner hears. saysOf joins the steps: newTexts compares the two frames, linesOf groups the
 * current one, and heardOf works from both results. The table stays empty there for the caller to
 * fill, and toJson writes the whole out.
 */
#include "screen/screen_text.h"

#include <algorithm>

#include "screen/utf8.h"

namespace screen {

namespace {

// `words` after what `out` holds, a space between.
void append(std::string& out, const std::string& words) {
  if (!out.empty()) out += ' ';
  out += words;
}

}  // namespace

std::string TextLine::text() const {
  std::string out;
  for (const ScreenText& e : entries) append(out, e.text);
  return out;
}

std::vector<TextLine> linesOf(std::vector<ScreenText> texts) {
  // With the tops in order, one pass can gather the lines: a text either meets the current line or
  // lies below it.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const ScreenText& a, const ScreenText& b) { return a.box.y < b.box.y; });
  std::vector<TextLine> lines;
  int bottom = 0;  // one past the lowest pixel of the line being gathered
  for (ScreenText& t : texts) {
    // The test for no lines yet is needed for a text with a negative y, which would not reach the
    // starting bottom of 0.
    if (lines.empty() || t.box.y >= bottom) {
      lines.emplace_back();
      bottom = t.box.bottom();
    }
    // Boxes spanning 0 to 16, 10 to 26 and 20 to 36 make one line: the second moves bottom to 26,
    // so the third, starting at 20, still joins. Starting at 26 it would open a new line.
    bottom = std::max(bottom, t.box.bottom());
    lines.back().entries.push_back(std::move(t));
  }
  for (TextLine& line : lines)
    std::stable_sort(line.entries.begin(), line.entries.end(),
                     [](const ScreenText& a, const ScreenText& b) { return a.box.x < b.box.x; });
  return lines;
}

std::vector<ScreenText> newTexts(const std::vector<ScreenText>& before, const std::vector<ScreenText>& now) {
  const auto has = [](const std::vector<ScreenText>& in, const ScreenText& t) {
    return std::find(in.begin(), in.end(), t) != in.end();
  };
  std::vector<ScreenText> gone;
  for (const ScreenText& t : before)
    if (!has(now, t)) gone.push_back(t);
  std::vector<ScreenText> added;
  for (const ScreenText& t : now) {
    if (has(before, t)) continue;
    const auto moved = std::find_if(gone.begin(), gone.end(), [&](const ScreenText& g) {
      return g.text == t.text && g.colour == t.colour;
    });
    if (moved != gone.end()) {
      // Each text that went away excuses one new text only: if one copy goes and two appear
      // elsewhere, the second is news.
      gone.erase(moved);
      continue;
    }
    added.push_back(t);
  }
  return added;
}

std::vector<Heard> heardOf(const std::vector<TextLine>& lines, const std::vector<ScreenText>& news) {
  const auto isNews = [&](const ScreenText& t) { return std::find(news.begin(), news.end(), t) != news.end(); };
  const auto isSaid = [&](const ScreenText& t) { return utf8::length(t.text) > 1 && isNews(t); };
  std::vector<Heard> out;
  for (const TextLine& line : lines) {
    // A line with nothing to say is passed over without ending the piece, so the rows above and
    // below it can still join.
    if (std::none_of(line.entries.begin(), line.entries.end(), isSaid)) continue;
    const ScreenText& first = line.entries.front();
    // This asks isNews, not isSaid: a new lone character in front makes the line no readout,
    // though it is not spoken.
    const bool readout = !isNews(first);
    // Lines of one kind in a row are one piece: a readout's rows are heard
    // together, and new lines are not cut short by each other.
    if (out.empty() || out.back().readout != readout) out.push_back(Heard{{}, readout});
    std::string& words = out.back().words;
    // The label is old, so the loop below does not add it a second time.
    if (readout) append(words, first.text);
    for (const ScreenText& e : line.entries)
      if (isSaid(e)) append(words, e.text);
  }
  return out;
}

std::string ScreenSays::announcement() const {
  std::string out;
  for (const Heard& piece : heard) append(out, piece.words);
  return out;
}

ScreenSays saysOf(const std::vector<ScreenText>& before, const std::vector<ScreenText>& now) {
  ScreenSays says;
  says.news = newTexts(before, now);
  says.lines = linesOf(now);
  says.heard = heardOf(says.lines, says.news);
  return says;
}

namespace {

void appendJson(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
    // negative and pass for control characters.
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

}  // namespace

std::string toJson(const ScreenSays& says) {
  std::string out = "{\"lines\":[";
  for (std::size_t i = 0; i < says.lines.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t j = 0; j < says.lines[i].entries.size(); ++j) {
      if (j) out += ',';
      appendJson(out, says.lines[i].entries[j].text);
    }
    out += ']';
  }
  out += "],\"say\":";
  appendJson(out, says.announcement());
  out += ",\"heard\":[";
  for (std::size_t i = 0; i < says.heard.size(); ++i) {
    out += i ? ",{\"words\":" : "{\"words\":";
    appendJson(out, says.heard[i].words);
    out += says.heard[i].readout ? ",\"readout\":true}" : ",\"readout\":false}";
  }
  out += "],\"table\":";
  appendJson(out, says.table);
  out += '}';
  return out;
}

}  // namespace screen
