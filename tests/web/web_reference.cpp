// The headless frames the browser tests hold the page against: runs the
// lesson on the headless backend and writes to standard output every frame
// it shows, the settled screen at every wait for a key, and the screen at
// the end, each as 640 x 400 palette indices.
//
// usage: web_reference [--waits KEYS] [--poll-key N:KEY]...
//        web_reference --glyphs TEXT
//   --waits KEYS      the Nth byte of KEYS is typed at the Nth wait for a key
//   --poll-key N:KEY  KEY (one byte) is waiting when the Nth key poll reads
//   --glyphs TEXT     no run: the glyphs the screen shows for the UTF-8 TEXT,
//                     each as a line "U+XXXX WIDTH", then 16 rows of # and .
//
// Output: "palette\n" and 16 x 3 bytes of RGB, then records, each a line
//   frame BY POLLS WAITS CHECKS  a frame shown, BY a poll, a wait or a service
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

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/font.h"
#include "screen/headless.h"

namespace {

struct Options {
  std::string glyphs;
  std::string waitKeys;
  std::map<std::uint64_t, std::string> pollKeys;  // poll number -> key
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "web_reference: %s\nusage: web_reference [--waits KEYS] [--poll-key N:KEY]...\n", why);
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
  std::unique_ptr<screen::Console::Frame> frame_ = std::make_unique<screen::Console::Frame>();
  std::unique_ptr<std::uint8_t[]> indices_ = std::make_unique<std::uint8_t[]>(screen::kWidth * screen::kHeight);
};

std::string count(std::uint64_t n) { return std::to_string(n); }

int printGlyphs(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view one = utf8.substr(i, n);
    i += n;
    char32_t code = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < one.size(); ++k) code = (code << 6) | (static_cast<std::uint8_t>(one[k]) & 0x3F);
    const std::string sjis = screen::font::sjisFromUtf8(one);
    const screen::font::Glyph g = screen::font::decode(sjis, 0).glyph;
    std::printf("U+%04X %d\n", static_cast<unsigned>(code), g.width);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < g.width; ++x) std::putchar(g.rows[y] & (0x8000u >> x) ? '#' : '.');
      std::putchar('\n');
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The headless backend, noting which of its entries shows each frame.
class Tagging : public screen::Backend {
 public:
  screen::HeadlessBackend inner;
  const char* by = "service";

  void service(screen::Console& c) override {
    by = "service";
    inner.service(c);
  }
  void polled(screen::Console& c, bool gotKey) override {
    by = "poll";
    inner.polled(c, gotKey);
  }
  void waitForKey(screen::Console& c) override {
    by = "wait";
    inner.waitForKey(c);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (!o.glyphs.empty()) return printGlyphs(o.glyphs);
  auto console = std::make_unique<screen::Console>();
  auto backend = std::make_unique<Tagging>();
  Writer out;
  console->backend = backend.get();
  screen::HeadlessBackend& b = backend->inner;

  b.onFrame = [&](const screen::Console& c) {
    out.record(std::string("frame ") + backend->by + " " + count(b.polls()) + " " + count(b.waits()) + " " +
                   count(c.checks),
               c);
  };
  auto keyForPoll = [&](screen::Console& c, std::uint64_t poll) {
    if (const auto k = o.pollKeys.find(poll); k != o.pollKeys.end()) {
      c.keys.push(k->second);
      o.pollKeys.erase(k);
    }
  };
  b.onRead = [&](screen::Console& c, screen::HeadlessBackend::Read kind, bool) {
    if (kind == screen::HeadlessBackend::Read::Wait) {
      out.record("settled " + count(b.waits()) + " " + count(c.checks), c);
      if (b.waits() <= o.waitKeys.size()) c.keys.push(std::string(1, o.waitKeys[b.waits() - 1]));
      keyForPoll(c, b.polls() + 1);  // a key for the poll right after the wait
      return;
    }
    keyForPoll(c, b.polls() + 1);
  };

  const std::string how = app::runHeadless(*console, *backend) == app::HeadlessEnd::Ended ? "ended" : "waiting";
  out.record("end " + how + " " + count(console->checks), *console);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
