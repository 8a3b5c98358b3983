// Runs the lesson headless from a key script and writes PNG pictures of
// chosen moments: the README's pictures, and a quick look at any moment
// without a display.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/host.h"
#include "app/icon.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"
#include "screen/keys.h"
#include "tools/png_writer.h"

namespace {

// No run worth a picture lasts longer.
constexpr double kLatestSeconds = 1e6;
// The same limit in checks, so that both spellings of WHEN meet one bound.
constexpr auto kLatestChecks = screen::checksIn(kLatestSeconds);

// std::to_string on a double would print 1000000.000000; rounding to an integer first gives
// 1000000.
std::string whole(double n) { return std::to_string(std::llround(n)); }

// The usage, with the clock's figures from the clock.
std::string usage() {
  return std::string(
    "usage: snapshot [option ...]\n"
    "\n"
    "Runs the lesson with no window, typing the scripted keys, and writes\n"
    "PNG pictures (640 x 400) of the chosen moments. The run stops when the\n"
    "lesson waits for a key that no --key brings, or when it ends.\n"
    "\n"
    "  --key WHEN:KEY       type KEY at time WHEN\n"
    "  --key waitN:KEY      type KEY when the lesson waits for a key the Nth time\n"
    "  --shot WHEN:FILE     the frame on the screen at time WHEN\n"
    "  --at-wait N:FILE     the screen at the Nth wait for a key (1 = the first)\n"
    "  --poll N:FILE        the screen just after the Nth key poll (1 = the first)\n"
    "  --final FILE         the screen when the run stops\n"
    "  --icon SIZE:FILE     the program's icon, SIZE x SIZE pixels (no run)\n"
    "  --labels FILE        the labels of the table on the screen when the run\n"
    "                       stops, as JSON: {\"labels\":[\"...\",\"...\"]}\n"
    "  --texts              also print what the screen says at each moment: its\n"
    "                       lines in reading order; a FILE of - then writes no\n"
    "                       picture\n"
    "  --help               this text\n"
    "\n"
    "WHEN is a count of event checks (") + whole(screen::kChecksPerSecond) + " make one second of lesson\n"
    "time), or seconds with an s: 2.5s; at most " + whole(kLatestSeconds) + " s. KEY is one\n"
    "character, a key's name (enter, esc, space, tab, backspace, delete,\n"
    "insert, home, end, pageup, pagedown, f1 ... f10, f12, up, down, left,\n"
    "right, ...), or a byte as 0xNN.\n"
    "A wait is the lesson asking for a key that has not been typed yet; a\n"
    "key typed before the lesson reads it waits in the key buffer, and then\n"
    "there is no wait. While the lesson waits, the clock runs on to the\n"
    "next timed key at once.\n"
    "Each poll of the motion ends one step, so --poll 100 is the 100th step.\n"
    "\n"
    "Example: the closing screen with two readouts\n"
    "  snapshot --key wait1:enter --key 5s:a --key 10s:a --at-wait 2:closing.png\n"
    "The lesson's texts, from the start screen to the quit prompt\n"
    "  snapshot --texts --key wait1:enter --key 5s:a --key wait2:enter --at-wait 1:- --at-wait 2:- --at-wait 3:-\n";
}

// Thrown while the command line is read, before anything runs. It does not derive from
// std::exception, so main catches it by its own type.
struct BadArguments {
  std::string why;
};

// A moment was reached but its picture could not be written.
struct WriteFailed {
  // main prints "cannot write " before this text, so it begins with what could not be written or
  // with the writer's reason.
  std::string why;
};

// One requested picture. `done` goes true just before the writing starts, so a picture is taken at
// most once, and one still false after the run marks a moment that never came.
struct Picture {
  std::uint64_t moment;  // check count, wait number or poll number
  std::string file;
  bool done = false;
};

// A key bound to a wait, counted from 1; parseArguments refuses 0.
struct WaitKey {
  std::uint64_t wait;
  std::string key;
};

// `at` is in checks, whichever way WHEN was spelled.
struct TimedKey {
  std::uint64_t at;
  std::string key;
};

// The parsed command line. An empty finalFile or labelsFile means the option was not given, which
// works because parseArguments refuses empty names for both. Repeating --final or --labels keeps
// the last name, while the options held in vectors add up.
struct Options {
  std::vector<TimedKey> keys;
  std::vector<WaitKey> waitKeys;
  std::vector<Picture> shots, waits, polls;
  std::string finalFile;
  std::string labelsFile;
  std::vector<Picture> icons;  // moment is the size
  bool texts = false;
};

// Takes digits only. The test comes before strtoull because that function also accepts leading
// blanks and a sign, and would turn "-1" into a huge count.
std::uint64_t parseCount(std::string_view text, std::string_view what) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    throw BadArguments{std::string(what) + " must be a whole number: '" + std::string(text) + "'"};
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // taken for a number too large.
  errno = 0;
  const unsigned long long v = std::strtoull(std::string(text).c_str(), nullptr, 10);
  if (errno == ERANGE) throw BadArguments{std::string(what) + " is too large: '" + std::string(text) + "'"};
  return v;
}

// Turns WHEN into checks. "250" is taken as 250 checks; "2.5s" becomes 2.5 times kChecksPerSecond,
// rounded to the nearest check. Empty text goes to parseCount, which refuses it.
std::uint64_t parseWhen(std::string_view text) {
  if (text.empty() || text.back() != 's') {
    const std::uint64_t checks = parseCount(text, "a time");
    if (checks > kLatestChecks)
      throw BadArguments{"a time is at most " + std::to_string(kLatestChecks) + " checks (" + whole(kLatestSeconds) + " s): '" +
                         std::string(text) + "'"};
    return checks;
  }
  const std::string number(text.substr(0, text.size() - 1));
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(number.c_str(), &end);
  // strtod alone would accept "1e3", "0x10", "inf" and leading blanks, so the character test
  // limits the text to digits and dots. "1.2.3" passes that test but leaves `end` at the second
  // dot, and "." converts nothing, so both fail on *end.
  if (number.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) || seconds < 0 ||
      number.find_first_not_of("0123456789.") != std::string::npos)
    throw BadArguments{"a time in seconds must look like 2.5s: '" + std::string(text) + "'"};
  if (seconds > kLatestSeconds)
    throw BadArguments{"a time is at most " + whole(kLatestSeconds) + " s: '" + std::string(text) + "'"};
  return static_cast<std::uint64_t>(std::llround(seconds * screen::kChecksPerSecond));
}

// The order decides what a name means. A single byte stands for itself, so "5" is the character 5;
// then come two extra spellings, the key table, and last 0xNN, where "0x1b" gives the one byte 27.
std::string parseKey(std::string_view name) {
  if (name.size() == 1) return std::string(name);
  if (name == "return") return "\r";
  if (name == "escape") return "\x1b";
  if (std::string code = screen::keys::byName(name); !code.empty()) return code;
  // The length is fixed at four, so "0x1" and "0x123" are refused. "0x00" gives a string of one
  // zero byte, not an empty string.
  if (name.size() == 4 && name.substr(0, 2) == "0x" &&
      name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos)
    return std::string(1, static_cast<char>(std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16)));
  throw BadArguments{"unknown key '" + std::string(name) + "' (one character, a key's name or 0xNN)"};
}

// "LEFT:RIGHT", split at the first colon, so a key or a file may hold colons.
std::pair<std::string_view, std::string_view> splitPair(std::string_view option, std::string_view value) {
  const auto colon = value.find(':');
  // Both halves must hold something. "5s::" passes and splits into "5s" and ":", which types a
  // colon; "5s:" and ":a" are refused.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size())
    throw BadArguments{std::string(option) + " wants two parts joined by a colon: '" + std::string(value) +
                       "'"};
  // The halves are views into `value`, here an argument of main, so they stay valid without a
  // copy.
  return {value.substr(0, colon), value.substr(colon + 1)};
}

// One pass from left to right that throws at the first bad option, followed by the checks that
// need the whole command line.
Options parseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(usage().c_str(), stdout);
      // Leaves at once, so options after --help are not looked at, though a bad one before it has
      // already thrown.
      std::exit(0);
    }
    if (option == "--texts") {
      o.texts = true;
      continue;
    }
    // Known names are checked before the value is fetched, so a misspelled last option is reported
    // as unknown and not as lacking a value.
    if (option != "--key" && option != "--shot" && option != "--at-wait" && option != "--poll" &&
        option != "--final" && option != "--icon" && option != "--labels")
      throw BadArguments{"unknown option '" + std::string(option) + "'"};
    if (i + 1 >= argc) throw BadArguments{std::string(option) + " needs a value"};
    // The index moves past the value here, so a value that starts with dashes is not read as an
    // option.
    const std::string_view value = argv[++i];
    if (option == "--labels") {
      if (value.empty()) throw BadArguments{"--labels needs a file name"};
      o.labelsFile = value;
      continue;
    }
    if (option == "--final") {
      if (value.empty()) throw BadArguments{"--final needs a file name"};
      o.finalFile = value;
      continue;
    }
    const auto [left, right] = splitPair(option, value);
    if (option == "--icon") {
      const std::uint64_t size = parseCount(left, "an icon size");
      // The upper bound also lets run() narrow the size to int without loss.
      if (size < 8 || size > 1024) throw BadArguments{"an icon is 8 to 1024 pixels wide"};
      o.icons.push_back({size, std::string(right)});
    } else if (option == "--key" && left.substr(0, 4) == "wait") {
      // "wait1" leaves "1" after its first four letters; a bare "wait" leaves nothing, which
      // parseCount refuses.
      const std::uint64_t n = parseCount(left.substr(4), "a wait number");
      if (n == 0) throw BadArguments{"waitN counts from 1"};
      o.waitKeys.push_back({n, parseKey(right)});
    } else if (option == "--key")
      o.keys.push_back({parseWhen(left), parseKey(right)});
    else if (option == "--shot")
      o.shots.push_back({parseWhen(left), std::string(right)});
    else {
      // Only --at-wait and --poll get this far, and both count from 1.
      const std::uint64_t n = parseCount(left, option == "--poll" ? "a poll number" : "a wait number");
      if (n == 0) throw BadArguments{std::string(option) + " counts from 1"};
      (option == "--poll" ? o.polls : o.waits).push_back({n, std::string(right)});
    }
  }
  // Keys and --texts write nothing by themselves, so they do not count as a request.
  if (o.shots.empty() && o.waits.empty() && o.polls.empty() && o.finalFile.empty() && o.icons.empty() &&
      o.labelsFile.empty())
    throw BadArguments{"nothing to write: give --shot, --at-wait, --poll, --final, --icon or --labels"};
  // Checked after the loop because --texts may stand after the option whose FILE is a dash.
  if (!o.texts) {
    const auto noPicture = [](const Picture& p) { return p.file == "-"; };
    if (o.finalFile == "-" || std::any_of(o.shots.begin(), o.shots.end(), noPicture) ||
        std::any_of(o.waits.begin(), o.waits.end(), noPicture) || std::any_of(o.polls.begin(), o.polls.end(), noPicture))
      throw BadArguments{"a FILE of - writes no picture, so it needs --texts"};
  }
  return o;
}

// Saves the picture first and prints afterwards, so a line naming a file appears only once
// writePng has reported success.
void write(const screen::Console& console, const std::string& file, const std::string& moment, bool texts) {
  if (file != "-") {
    std::string error;
    if (!screen::writePng(console, file, error)) throw WriteFailed{error};
  }
  // The check printed is the console's own. For a shot it can be earlier than the time asked for,
  // since the frame was shown before that time and stayed up.
  std::printf("%s: %s (the screen at check %llu)\n", file == "-" ? "texts" : file.c_str(), moment.c_str(),
              static_cast<unsigned long long>(console.checks()));
  if (texts)
    for (const screen::TextLine& line : console.lines()) std::printf("  %s\n", line.text().c_str());
}

// Plays one scripted run and takes pictures through two hooks. The constructor loads the script
// and sets the hooks, run() starts the lesson, and what the hooks could not settle is written or
// reported afterwards. The hooks capture `this`, so the object must stay at one address while they
// are in use. The `done` marks are not reset, so an object serves for one run.
class Snapshot {
 public:
  explicit Snapshot(Options options) : o_(std::move(options)) {
    for (const TimedKey& k : o_.keys) script_.at(k.at, k.key);
    for (const WaitKey& k : o_.waitKeys) script_.atWait(k.wait, k.key);
    // A --shot shows the last frame shown at or before its time, so keep it.
    if (!o_.shots.empty() || !o_.finalFile.empty()) shown_ = std::make_unique<screen::Console>();
    hooks_.onFrame = [this](const screen::Run& r, screen::ShownAt) { frameShown(r.console()); };
    hooks_.onRead = [this](screen::Run& r, screen::KeyRead kind, bool) {
      // Copied at each key read, so when the run stops writeLabels has the table as of the last
      // read.
      table_ = r.says().table;
      const screen::Console& c = r.console();
      if (kind == screen::KeyRead::Wait) {
        // A waiting program's screen settles: the window shows it before
        // it waits.
        frameShown(c);
        writeDue(o_.waits, r.pace().waits(), c, "wait");
      } else {
        // Any kind of read other than Wait is handled as a poll.
        writeDue(o_.polls, r.pace().polls(), c, "poll");
      }
    };
  }

  // Returns the exit status: 0, or 1 when a wait or poll that was asked for never came. Icons need
  // no lesson and come first, so a command with only icons ends before the run starts.
  int run() {
    for (const Picture& icon : o_.icons) {
      const int size = static_cast<int>(icon.moment);
      const std::vector<std::uint32_t> pixels = app::lessonIcon(size);
      std::string error;
      if (!screen::writePng(pixels.data(), size, size, icon.file, error)) throw WriteFailed{error};
      std::printf("%s: the icon, %d x %d\n", icon.file.c_str(), size, size);
    }
    if (o_.shots.empty() && o_.waits.empty() && o_.polls.empty() && o_.finalFile.empty() && o_.labelsFile.empty())
      return 0;
    const app::HeadlessRun result = app::runHeadless(console_, script_, hooks_);
    const std::string how = result.end == app::End::Ended ? "the lesson ended" : "the lesson waits for a key";
    // Later times see the screen as the run left it.
    if (shown_) {
      // A shot is normally written when a later frame replaces the one it needs. No frame follows
      // the last one, so the shots still open are written from it here.
      for (Picture& p : o_.shots)
        if (!p.done) writeShot(p);
      if (!o_.finalFile.empty()) write(*shown_, o_.finalFile, "final, " + how, o_.texts);
    }
    // Comes after the pictures, because it throws when there is no table and they should be on
    // disk by then.
    if (!o_.labelsFile.empty()) writeLabels(o_.labelsFile, how);
    int status = 0;
    // Both lists are reported before returning, so one run names all the waits and polls it
    // missed.
    status |= reportMissed(o_.waits, result.waits, "wait");
    status |= reportMissed(o_.polls, result.polls, "poll");
    for (const WaitKey& k : o_.waitKeys)
      if (k.wait > result.waits) {
        const auto waits = static_cast<unsigned long long>(result.waits);
        std::fprintf(stderr, "snapshot: --key wait%llu: the run had only %llu wait%s\n",
                     static_cast<unsigned long long>(k.wait), waits, waits == 1 ? "" : "s");
        status = 1;
      }
    // Only a message: unlike a missed wait, leftover keys do not change the exit status.
    if (!result.scriptDone)
      std::fprintf(stderr, "snapshot: %s before every scripted key was typed\n", how.c_str());
    return status;
  }

 private:
  // A new frame means the previous one was on the screen until now, so open shots with an earlier
  // time are written from the old copy before it is replaced. With frames at checks 100 and 160, a
  // shot at 159 shows the frame of 100, while a shot at 160 stays open and gets the new one. A
  // shot timed before the first frame shows the console as constructed.
  void frameShown(const screen::Console& c) {
    if (!shown_) return;
    for (Picture& p : o_.shots)
      if (!p.done && p.moment < c.checks()) writeShot(p);
    *shown_ = c;
  }

  // Needs shown_ to be set; both callers test it first.
  void writeShot(Picture& p) {
    p.done = true;
    write(*shown_, p.file, "shot at check " + std::to_string(p.moment), o_.texts);
  }

  // Matches the number exactly, so it has to be called at each wait or poll with the run's current
  // count. Several pictures may share one number.
  void writeDue(std::vector<Picture>& pictures, std::uint64_t count, const screen::Console& c, const char* what) const {
    for (Picture& p : pictures)
      if (!p.done && p.moment == count) {
        p.done = true;
        write(c, p.file, std::string(what) + " " + std::to_string(count), o_.texts);
      }
  }

  // The header of the table's text: its labels, for what reads readouts
  // elsewhere (the classroom server) in the program's own words.
  void writeLabels(const std::string& file, const std::string& how) const {
    // Without a line break find gives npos, and substr then takes the whole text.
    const std::string header = table_.substr(0, table_.find('\n'));
    if (header.empty()) throw WriteFailed{file + ": no table on the screen (" + how + ")"};
    std::string json = "{\"labels\":[\"";
    for (const char ch : header) {
      // Tabs separate the labels, so a tab closes one JSON string and opens the next: A, tab, B
      // becomes "A","B".
      if (ch == '\t') json += "\",\"";
      else if (ch == '"' || ch == '\\') json += std::string("\\") + ch;
      else json += ch;
    }
    json += "\"]}\n";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    // A null `out` stops the test before fwrite, and a short write counts as failure.
    const bool written = out && std::fwrite(json.data(), 1, json.size(), out) == json.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
    // file is closed even after a short write.
    if (out && std::fclose(out) != 0) throw WriteFailed{file};
    if (!written) throw WriteFailed{file};
    std::printf("%s: the table's labels (%s)\n", file.c_str(), how.c_str());
  }

  // Names each picture whose number lay beyond the run's count, and returns 1 if there was one,
  // for run() to merge into its status.
  static int reportMissed(const std::vector<Picture>& pictures, std::uint64_t count, const char* what) {
    int status = 0;
    for (const Picture& p : pictures)
      if (!p.done) {
        std::fprintf(stderr, "snapshot: %s: the run had only %llu %s%s, not %llu\n", p.file.c_str(),
                     static_cast<unsigned long long>(count), what, count == 1 ? "" : "s",
                     static_cast<unsigned long long>(p.moment));
        status = 1;
      }
    return status;
  }

  Options o_;
  // The live screen that the run draws on; shown_ holds a copy of its last frame.
  screen::Console console_;
  platform::headless::KeyScript script_;
  screen::Hooks hooks_;
  // Null unless --shot or --final was given, which spares other runs the copy at each frame.
  std::unique_ptr<screen::Console> shown_;
  std::string table_;  // the table's text at the last key read
};

}  // namespace

// Exit status 0 means all went well, 1 a failed write or a missed moment, and 2 a bad command
// line, which also prints the usage.
int main(int argc, char** argv) {
  try {
    // The consoles are large; keep them off the stack.
    auto snapshot = std::make_unique<Snapshot>(parseArguments(argc, argv));
    return snapshot->run();
  } catch (const BadArguments& e) {
    std::fprintf(stderr, "snapshot: %s\n\n%s", e.why.c_str(), usage().c_str());
    return 2;
  } catch (const WriteFailed& e) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", e.why.c_str());
    return 1;
  }
}
