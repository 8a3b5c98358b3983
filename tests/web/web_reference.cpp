// The headless frames the browser tests hold the page against: runs the
// lesson on the headless backend and writes to standard output every frame
// it shows, the settled screen at every wait for a key, and the screen at
// the end, each as 640 x 400 palette indices.
//
// usage: web_reference [--texts] [--waits KEYS] [--poll-key N:KEY]...
//        web_reference --glyphs TEXT
//        web_reference --title
//   --waits KEYS      the Nth byte of KEYS is typed at the Nth wait for a key
//   --poll-key N:KEY  KEY (one byte) is waiting when the Nth key poll reads
//   --texts           what the screen says instead of its pixels: a JSON
//                     object a line, {"at":"frame","by":BY,"polls":P,
//                     "waits":W,"checks":C,"lines":[[TEXT,...],...],"say":S,
//                     "heard":[{"words":S,"readout":B},...]} for every frame
//                     shown, with its lines, what it announced and its
//                     pieces; {"at":"settled",...} at every wait, the
//                     lines of the frame the wait shows and what it said;
//                     {"at":"end","how":HOW,...} as the run ends
//   --title           no run: the program's title, as the window shows it
//   --glyphs TEXT     no run: the glyphs the screen shows for the UTF-8 TEXT,
//                     each as a line "U+XXXX WIDTH", then 16 rows of # and .
//
// Output: "palette\n" and 16 x 3 bytes of RGB, then records, each a line
//   frame BY POLLS WAITS CHECKS  a frame shown, BY a poll, a wait, a service or the end
//   settled WAITS CHECKS         the screen while the Nth wait waits
//   end HOW CHECKS               the screen as the run ends (ended, or waiting for a key)
// followed by 640 x 400 bytes of palette indices.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/host.h"
#include "app/title.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/font.h"
#include "screen/utf8.h"
#include "platform/headless/headless.h"

namespace {

struct Options {
  std::string glyphs;
  bool title = false;
  bool texts = false;
  std::string waitKeys;
  std::map<std::uint64_t, std::string> pollKeys;  // poll number -> key
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "web_reference: %s\n"
               "usage: web_reference [--texts] [--waits KEYS] [--poll-key N:KEY]...\n"
               "       web_reference --glyphs TEXT\n"
               "       web_reference --title\n",
               why);
  std::exit(2);
}

std::uint64_t number(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) usage("not a count");
  return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--title" || option == "--texts") {
      (option == "--title" ? o.title : o.texts) = true;
      continue;
    }
    if (i + 1 >= argc) usage("an option without its value");
    const std::string_view value = argv[++i];
    if (option == "--glyphs") {
      o.glyphs = value;
    } else if (option == "--waits") {
      o.waitKeys = value;
    } else if (option == "--poll-key") {
      const auto colon = value.find(':');
      if (colon == std::string_view::npos || value.size() != colon + 2) usage("--poll-key wants N:KEY");
      const std::uint64_t n = number(value.substr(0, colon));
      if (n == 0) usage("polls count from 1");
      o.pollKeys[n] = std::string(value.substr(colon + 1));
    } else {
      usage("unknown option");
    }
  }
  return o;
}

class Writer {
 public:
  Writer() {
    std::fputs("palette\n", stdout);
    for (const std::uint32_t rgb : screen::kPalette) {
      const unsigned char bytes[3] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                                      static_cast<unsigned char>(rgb)};
      std::fwrite(bytes, 1, 3, stdout);
    }
    for (std::size_t i = 0; i < screen::kPalette.size(); ++i) index_[screen::kPalette[i]] = static_cast<std::uint8_t>(i);
  }

  void record(const std::string& header, const screen::Console& c) {
    c.render(*frame_);
    for (std::size_t i = 0; i < frame_->size(); ++i) {
      const auto found = index_.find((*frame_)[i]);
      indices_[i] = found == index_.end() ? 0xFF : found->second;
    }
    std::fprintf(stdout, "%s\n", header.c_str());
    std::fwrite(indices_.get(), 1, frame_->size(), stdout);
  }

 private:
  std::map<std::uint32_t, std::uint8_t> index_;
  std::unique_ptr<screen::Frame> frame_ = std::make_unique<screen::Frame>();
  std::unique_ptr<std::uint8_t[]> indices_ = std::make_unique<std::uint8_t[]>(screen::kWidth * screen::kHeight);
};

std::string count(std::uint64_t n) { return std::to_string(n); }

int printGlyphs(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t code = screen::utf8::next(text, i);
    if (code == screen::utf8::kInvalid) usage("--glyphs wants UTF-8");
    const std::string sjis = screen::font::sjisFromUtf8(text.substr(start, i - start));
    const screen::font::Glyph g = screen::font::decode(sjis, 0).glyph;
    std::printf("U+%04X %d\n", static_cast<unsigned>(code), g.width);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < g.width; ++x) std::putchar(g.rows[y] & (0x8000u >> x) ? '#' : '.');
      std::putchar('\n');
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const char* byName(screen::ShownAt at) {
  switch (at) {
    case screen::ShownAt::Service: return "service";
    case screen::ShownAt::Poll: return "poll";
    case screen::ShownAt::Wait: return "wait";
    case screen::ShownAt::End: return "end";
  }
  return "?";
}

platform::headless::KeyScript scriptOf(const Options& o) {
  platform::headless::KeyScript script;
  for (std::size_t i = 0; i < o.waitKeys.size(); ++i) script.atWait(i + 1, std::string(1, o.waitKeys[i]));
  for (const auto& [poll, key] : o.pollKeys) script.beforePoll(poll, key);
  return script;
}

// A record of --texts: `fields`, then the lines and what was said.
void textRecord(const std::string& fields, const screen::ScreenSays& says) {
  std::printf("{%s,%s\n", fields.c_str(), screen::toJson(says).c_str() + 1);
}

int writeTexts(screen::Console& console, const Options& o) {
  screen::Hooks hooks;
  hooks.onFrame = [&](const screen::Run& r, screen::ShownAt at) {
    textRecord(std::string("\"at\":\"frame\",\"by\":\"") + byName(at) + "\",\"polls\":" + count(r.pace().polls()) +
                   ",\"waits\":" + count(r.pace().waits()) + ",\"checks\":" + count(r.console().checks()),
               r.says());
  };
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    if (kind != screen::KeyRead::Wait) return;
    textRecord("\"at\":\"settled\",\"polls\":" + count(r.pace().polls()) + ",\"waits\":" +
                   count(r.pace().waits()) + ",\"checks\":" + count(r.console().checks()),
               r.says());
  };
  const app::HeadlessRun run = app::runHeadless(console, scriptOf(o), std::move(hooks));
  const screen::ScreenSays end{console.lines(), {}, {}, {}};
  textRecord(std::string("\"at\":\"end\",\"how\":\"") + (run.end == app::End::Ended ? "ended" : "waiting") +
                 "\",\"polls\":" + count(run.polls) + ",\"waits\":" + count(run.waits) + ",\"checks\":" +
                 count(console.checks()),
             end);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.title) return std::printf("%s\n", app::kTitle) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
  if (!o.glyphs.empty()) return printGlyphs(o.glyphs);
  auto console = std::make_unique<screen::Console>();
  if (o.texts) return writeTexts(*console, o);
  Writer out;
  const platform::headless::KeyScript script = scriptOf(o);

  screen::Hooks hooks;
  hooks.onFrame = [&](const screen::Run& r, screen::ShownAt at) {
    const screen::Console& c = r.console();
    const screen::Pace& pace = r.pace();
    out.record(std::string("frame ") + byName(at) + " " + count(pace.polls()) + " " + count(pace.waits()) + " " +
                   count(c.checks()),
               c);
  };
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    const screen::Console& c = r.console();
    if (kind == screen::KeyRead::Wait) out.record("settled " + count(r.pace().waits()) + " " + count(c.checks()), c);
  };

  const app::HeadlessRun run = app::runHeadless(*console, script, std::move(hooks));
  out.record(std::string("end ") + (run.end == app::End::Ended ? "ended" : "waiting") + " " + count(console->checks()),
             *console);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
