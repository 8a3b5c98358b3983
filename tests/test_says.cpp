// What the screen says as text: the console's entries and lines, what is new
// at a frame, and what a learner hears, on small screens and through a
// whole lesson.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/headless_host.h"
#include "screen/backend.h"
#include "screen/console.h"
#include "screen/presenter.h"
#include "screen/services.h"
#include "tests/console_fixture.h"

namespace {

using screen::Console;
using screen::ScreenText;

// The lines, one a string, their entries joined by " | ".
std::vector<std::string> linesOf(const Console& c) {
  // Works on text alone, so boxes and colours do not show in the result: two screens that differ
  // only there give equal strings. The separator goes in once something is already in the string,
  // so an entry that stands alone has none.
  std::vector<std::string> out;
  for (const screen::TextLine& line : c.lines()) {
    std::string text;
    for (const ScreenText& e : line.entries) text += (text.empty() ? "" : " | ") + e.text;
    out.push_back(text);
  }
  return out;
}

// PsCONSOLE(0, 23) gives every test here the same print rows, 0 to 22. The scroll case below
// counts on row 22 being the last of them.
class Says : public testing_console::OnAConsole {
 protected:
  void SetUp() override { PsCONSOLE(0, 23); }
};

struct Scene {
  const char* name;
  std::function<void()> draw;
  std::vector<std::string> lines;
};
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

// Says already is a gtest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Scenes : public Says, public ::testing::WithParamInterface<Scene> {};

TEST_P(Scenes, ReadAsTheyShow) {
  GetParam().draw();
  EXPECT_EQ(linesOf(*console), GetParam().lines) << console->gridText();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Scenes,
    ::testing::Values(
        Scene{"GridRunsSplitAtTwoBlanksAndAtAColour",
              [] {
                PsLOCATE(2, 4);
                // One blank stays inside an entry and two end it, so this gives "a b" and "c". The
                // closing 2 leaves the cursor just after the c, so the next text follows on the
                // same row with no blank between them and only its colour sets it apart.
                PsPRINT5("a b  c"_sj, 2);
                PsCOLOR(4);
                PsPRINT5("時間"_sj, 2);
              },
              {"a b | c | 時間"}},
        Scene{"SpacesOverGridTextTakeItAway",
              [] {
                PsLOCATE(10, 15);
                PsPRINT5("エンターキー"_sj, 2);
                PsLOCATE(10, 15);
                // The cursor is put back to column 10 first, so the 60 blanks start on the text's
                // own first cell and run well past its six characters.
                PsPRINT5(PfSPACE24(60), 2);
              },
              {}},
        Scene{"DrawModeOneAtItsPlaceTakesAPlaneTextAway",
              [] {
                PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 0);
                PsSYMBOL40(300, 205, "Ｘ"_sj, 1, 1, 15, 0);
                // The last argument is the draw mode: 0 puts the text there and 1 takes it away.
                // The Ｘ at the same height but another x must stay.
                PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 1);
              },
              {"Ｘ"}},
        Scene{"ATextDrawnTwiceInOnePlaceIsOneText",
              [] {
                PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0);
                PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0);
              },
              {"Ａ"}},
        Scene{"ClearTakesEveryTextAway",
              [] {
                PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
                PsLOCATE(40, 5);
                PsPRINT5("終了"_sj, 0);
                PsCLS();
              },
              {}},
        Scene{"BoxesThatOverlapDownwardFormOneLineReadLeftToRight",
              [] {
                // Grid row 0 covers pixel rows 0 to 15 and the symbol at y 5 covers 5 to 20, so
                // they share a line; the one at y 30 covers 30 to 45 and gets its own. Order
                // within a line goes by x, not by time of drawing: 時間 at x 10 comes before 0.1,
                // whose first digit is in column 10, at x 80.
                PsLOCATE(7, 0);
                PsPRINT5("   0.1 "_sj, 0);
                PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
                PsSYMBOL40(10, 30, "面積"_sj, 1, 1, 11, 0);
                PsSYMBOL40(625, 205, "Ｘ"_sj, 1, 1, 15, 0);
              },
              {"時間 | 0.1", "面積", "Ｘ"}},
        Scene{"ATextOffThePlaneIsNotThere", [] { PsSYMBOL40(700, 100, "Ｑ"_sj, 1, 1, 15, 0); }, {}}),
    [](const ::testing::TestParamInfo<Scene>& p) { return std::string(p.param.name); });

TEST_F(Says, EachTextHasItsBoxAndColour) {
  PsSYMBOL40(50, 250, "２０秒"_sj, 3, 3, 9, 0);
  PsCOLOR(5);
  PsLOCATE(14, 2);
  PsPRINT_USINGs(" ###.# "_sj);
  PsPRINT_USING4(31.0f, 0);
  const std::vector<ScreenText> texts = console->texts();
  ASSERT_EQ(texts.size(), 2u);
  // The format is seven columns wide and 31.0 fills it as two blanks, four characters and a blank.
  // From column 14 the digits therefore start at column 16, x 128, and the box is 4 * 8 = 32 wide;
  // row 2 puts it at y 32. The blanks are in neither text nor box.
  EXPECT_EQ(texts[0], (ScreenText{"31.0", screen::Rect{8 * 16, 32, 32, 16}, 5, true}));
  // Three characters of 16 pixels at scale 3 make 3 * 16 * 3 = 144 across and 16 * 3 = 48 down.
  EXPECT_EQ(texts[1], (ScreenText{"２０秒", screen::Rect{50, 250, 144, 48}, 9, false}));
}

// A backend that keeps what the screen says each time it is given it.
class TextsGiven : public screen::Backend {
 public:
  // Time stands still at 0 and sleeping returns at once, so no test waits for real time.
  double now() override { return 0; }
  void sleepUntil(double) override {}
  bool takeEvents(screen::KeyBuffer&) override { return true; }
  bool waitEvents(screen::KeyBuffer&, double) override { return true; }
  // One area is kept for each call, empty ones too, so the length of areas counts the frames
  // presented. Of the picture only the top left pixel is kept.
  void present(const screen::Frame& frame, const screen::Rect& area) override {
    areas.push_back(area);
    firstPixel = frame[0];
  }
  void presentText(const screen::ScreenSays& says) override { given.push_back(says); }
  std::vector<screen::Rect> areas;
  std::uint32_t firstPixel = 0;
  std::vector<screen::ScreenSays> given;
};

// The console's texts mark moves with what the screen says, and only then:
// a presenter that sees it still works out nothing again.
struct Mark {
  const char* name;
  std::function<void()> act;
  bool moves;
};
void PrintTo(const Mark& m, std::ostream* os) { *os << m.name; }

class TextsMark : public Says, public ::testing::WithParamInterface<Mark> {};

TEST_P(TextsMark, MovesWithTheTexts) {
  PsLOCATE(3, 22);
  PsPRINT5("面積"_sj, 2);
  PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 0);
  const std::vector<std::string> before = linesOf(*console);
  const std::uint64_t mark = console->textsMark();
  // The mark is read after the common texts are drawn, so only what the case itself does can move
  // it.
  GetParam().act();
  EXPECT_EQ(console->textsMark() != mark, GetParam().moves) << console->gridText();
  // The lines are compared only where the mark must stay. Where it must move they may still be
  // equal, since a new colour or a shift of two pixels does not show in them.
  if (!GetParam().moves) {
    EXPECT_EQ(linesOf(*console), before) << "the texts changed with the mark still";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Console, TextsMark,
    ::testing::Values(
        Mark{"ANewWord", [] { PsLOCATE(10, 3); PsPRINT5("0.1"_sj, 2); }, true},
        Mark{"TheSameWordInAnotherColour", [] { PsCOLOR(4); PsLOCATE(3, 22); PsPRINT5("面積"_sj, 2); }, true},
        Mark{"TheSameWordAgainInItsPlace", [] { PsLOCATE(3, 22); PsPRINT5("面積"_sj, 2); }, false},
        Mark{"BlanksOverBlanks", [] { PsLOCATE(40, 5); PsPRINT5("    "_sj, 2); }, false},
        Mark{"AScroll", [] { PsLOCATE(0, 22); PsPRINT5(""_sj, 0); PsPRINT5(""_sj, 0); }, true},
        Mark{"ACls", [] { PsCLS(); }, true},
        Mark{"ASymbolMoved", [] {
               PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 1);
               PsSYMBOL40(62, 205, "Ｑ"_sj, 1, 1, 15, 0);
             }, true},
        Mark{"ASymbolErased", [] { PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 1); }, true},
        Mark{"ASymbolErasedWhereNoneIs", [] { PsSYMBOL40(300, 50, "Ａ"_sj, 1, 1, 15, 1); }, false},
        Mark{"ALineAndACursorAndAColour", [] {
               PsLINE(0, 0, 300, 300, 15);
               PsLOCATE(5, 5);
               PsCOLOR(2);
             }, false}),
    [](const ::testing::TestParamInfo<Mark>& p) { return std::string(p.param.name); });

// The frames a presenter shows, and what it tells of each.
class Shown : public Says {
 protected:
  // The backend must be declared before the presenter, which is built with a reference to it. The
  // console comes from the base class and must already exist at this point, before SetUp runs.
  TextsGiven backend;
  screen::Presenter presenter{*console, backend};
};

// The Ｑ moves from x 60 to 62, which leaves the lines as they were. The readout then lands on row
// 0, beside 時間: news holds only the new entry, while heard joins it to the label of its row.
TEST_F(Shown, ALabelThatMovesIsNoNewsAndANewReadoutIsHeardWithItsRowsLabel) {
  PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
  PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 0);
  presenter.show();
  ASSERT_EQ(backend.given.size(), 1u) << "the first frame's lines";
  PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 1);
  PsSYMBOL40(62, 205, "Ｑ"_sj, 1, 1, 15, 0);
  presenter.show();
  EXPECT_TRUE(presenter.says().news.empty());
  EXPECT_EQ(backend.given.size(), 1u) << "the same lines with nothing to hear are not given again";
  PsCOLOR(4);
  PsLOCATE(7, 0);
  PsPRINT5("   0.1 "_sj, 0);
  presenter.show();
  ASSERT_EQ(backend.given.size(), 2u);
  // This refers into the vector, where another entry may move the elements, so it is read only
  // before the next show().
  const screen::ScreenSays& says = backend.given.back();
  ASSERT_EQ(says.news.size(), 1u);
  EXPECT_EQ(says.news[0].text, "0.1");
  EXPECT_EQ(says.heard, (std::vector<screen::Heard>{{"時間 0.1", true}}));
  EXPECT_EQ(says.announcement(), "時間 0.1");
  presenter.show();
  EXPECT_TRUE(presenter.says().heard.empty()) << "shown once, no longer new";
  EXPECT_EQ(backend.areas.size(), 4u);
}

TEST_F(Shown, TheFirstFrameWholeThenWhatChanged) {
  PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
  PsLINE(0, 0, 0, 0, 15);
  // Taking the changed area here leaves none on record for the presenter, and its first frame must
  // still be the whole one.
  console->takeChanged();  // as a frame shown before, by another
  presenter.show();
  PsLINE(300, 300, 310, 300, 15);
  presenter.show();
  presenter.show();
  // Both ends of the line are drawn, so x 300 to 310 is 11 pixels wide and 1 high. The third show
  // has nothing new and presents an empty area.
  EXPECT_EQ(backend.areas, (std::vector<screen::Rect>{screen::kWholeFrame, screen::Rect{300, 300, 11, 1}, {}}));
  // The white pixel at (0, 0) was rendered in the first frame only and lies outside the later
  // areas, so it must still be in the last one.
  EXPECT_EQ(backend.firstPixel, 0xFFFFFFu) << "the frame keeps what was rendered into it before";
}

TEST_F(Shown, TheSameLinesWithSomethingToHearAreGivenAgain) {
  PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 0);
  presenter.show();
  PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 1);
  PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 4, 0);
  presenter.show();
  ASSERT_EQ(backend.given.size(), 2u);
  EXPECT_EQ(backend.given[1].heard, (std::vector<screen::Heard>{{"時間", false}}));
}

// With the two tests on unchanged lines above, this settles when a backend is given text: when the
// lines differ from those given last or when there is something to hear, and not otherwise.
TEST_F(Shown, LinesThatChangeWithNothingToHearAreGiven) {
  PsLOCATE(10, 15);
  PsPRINT5("エンターキー"_sj, 2);
  presenter.show();
  PsLOCATE(10, 15);
  PsPRINT5(PfSPACE24(60), 2);
  presenter.show();
  ASSERT_EQ(backend.given.size(), 2u);
  EXPECT_TRUE(backend.given.back().lines.empty());
  EXPECT_TRUE(backend.given.back().heard.empty());
}

// What is heard of a frame shown after another: `before` drawn and shown,
// then `after` drawn.
struct HeardCase {
  const char* name;
  std::function<void()> before, after;
  std::vector<screen::Heard> heard;
};
void PrintTo(const HeardCase& c, std::ostream* os) { *os << c.name; }

// Has the same name as screen::Heard, so the struct has to be written with its namespace in this
// file.
class Heard : public Shown, public ::testing::WithParamInterface<HeardCase> {};

TEST_P(Heard, PieceByPieceInReadingOrder) {
  GetParam().before();
  presenter.show();
  GetParam().after();
  presenter.show();
  EXPECT_EQ(presenter.says().heard, GetParam().heard) << console->gridText();
}

void labels() {
  PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
  PsSYMBOL40(10, 30, "面積"_sj, 1, 1, 11, 0);
}
// Rows 0 and 2 cover pixel rows 0 to 15 and 32 to 47, so each overlaps the label that labels()
// draws at y 5 or y 30 and shares its line.
void readout(const char* time, const char* area, int column) {
  PsLOCATE(column, 0);
  PsPRINT5(time, 2);
  PsLOCATE(column, 2);
  PsPRINT5(area, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Heard,
    ::testing::Values(
        HeardCase{"EachRowOfAReadoutWithItsLabel", labels, [] { readout("3.1", "31.0", 8); },
                  {{"時間 3.1 面積 31.0", true}}},
        HeardCase{"OnlyTheNewValuesOfARow", [] { labels(); readout("3.1", "31.0", 8); },
                  [] { readout("3.2", "32.0", 14); }, {{"時間 3.2 面積 32.0", true}}},
        HeardCase{"AReadoutThenANewLine", [] { labels(); readout("3.1", "31.0", 8); },
                  [] {
                    // Column 14 is right of the earlier readout at column 8, which stays on the
                    // screen. Only the new values are heard, each after its row's label.
                    readout("3.2", "32.0", 14);
                    PsLOCATE(10, 20);
                    PsPRINT5("終了しますか。"_sj, 2);
                  },
                  {{"時間 3.2 面積 32.0", true}, {"終了しますか。", false}}},
        HeardCase{"NewLinesWholeAndNoReadout", [] {},
                  [] {
                    // The labels are as new as the values here, so everything joins into one piece
                    // and none of it counts as a readout.
                    labels();
                    readout("3.1", "31.0", 8);
                    PsLOCATE(10, 20);
                    PsPRINT5("終了しますか。"_sj, 2);
                  },
                  {{"時間 3.1 面積 31.0 終了しますか。", false}}},
        HeardCase{"ALoneCharacterIsNoNews", labels, [] { PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0); }, {}},
        HeardCase{"TheSameTextInAnotherColourIsNews", [] { PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 0); },
                  [] {
                    PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 1);
                    PsSYMBOL40(120, 100, "時間"_sj, 1, 1, 4, 0);
                  },
                  {{"時間", false}}}),
    [](const ::testing::TestParamInfo<HeardCase>& p) { return std::string(p.param.name); });

TEST(SaysAsJson, TheLinesTheWholeAnnouncementAndItsPieces) {
  screen::ScreenSays says;
  says.lines.resize(2);
  says.lines[0].entries = {ScreenText{"時間", {}, 9, false}, ScreenText{"3.1", {}, 7, true}};
  says.lines[1].entries = {ScreenText{"say \"1\"", {}, 7, true}};
  says.heard = {{"時間 3.1", true}, {"say \"1\"", false}};
  says.table = "時間\t面積\n3.1\t31.0\n";
  EXPECT_EQ(screen::toJson(says),
            R"({"lines":[["時間","3.1"],["say \"1\""]],"say":"時間 3.1 say \"1\"",)"
            R"("heard":[{"words":"時間 3.1","readout":true},{"words":"say \"1\"","readout":false}],)"
            R"("table":"時間\u0009面積\u000a3.1\u000931.0\u000a"})");
  EXPECT_EQ(screen::toJson(screen::ScreenSays{}), R"({"lines":[],"say":"","heard":[],"table":""})");
}

// A whole lesson, as its frames say it: what a learner hears, in order, and
// the lines at its moments.
TEST(SaysInALesson, TheInstructionsEachReadoutOnceTheClosingTextsThePromptAndTheReplay) {
  const std::string start =
      "エンターキーを押してください。点Ｑが移動します。 このとき，△ＡＢＱの面積はどうなるでしょう。 "
      "また，Ａのキーを押すと数値が表示されます。";
  std::vector<std::string> heard, readouts;
  std::vector<std::vector<std::string>> atWaits;
  screen::Hooks hooks;
  hooks.onFrame = [&](const screen::Run& r, screen::ShownAt) {
    // Frames with nothing to hear are skipped, so the list holds announcements only and can be
    // compared whole.
    if (!r.says().heard.empty()) heard.push_back(r.says().announcement());
    for (const screen::Heard& piece : r.says().heard)
      if (piece.readout) readouts.push_back(piece.words);
  };
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    if (kind == screen::KeyRead::Wait) atWaits.push_back(linesOf(r.console()));
  };
  // Readouts at steps 31 and 32; then the quit prompt, "9", and "1" at the
  // second prompt.
  platform::headless::KeyScript script;
  // Waits are counted through the whole program, three to a run: start screen, closing screen,
  // quit prompt. Waits 4 to 6 thus belong to the replay. The keys before polls 31 and 32 give the
  // times 3.1 and 3.2, and both cases of the letter must work.
  script.atWait(1, "\r").beforePoll(31, "a").beforePoll(32, "A").atWait(2, "\r").atWait(3, "9");
  script.atWait(4, "\r").atWait(5, "\r").atWait(6, "1");
  auto console = std::make_unique<Console>();
  const app::HeadlessRun run = app::runHeadless(*console, script, std::move(hooks));
  ASSERT_EQ(run.end, app::End::Ended);

  const std::string closing = "２０秒 ２００平方センチメートル エンターキーを押してください。";
  const std::string prompt = "終了しますか。（Ｙ＝１，Ｎ＝９）";
  // The labels are heard with the first start screen only. They are still on the screen at the
  // quit prompt, so the replay's start is heard as the instructions alone.
  const std::vector<std::string> want = {"時間 面積 " + start, "時間 3.1 面積 31.0", "時間 3.2 面積 32.0",
                                         closing, prompt, start, closing, prompt};
  EXPECT_EQ(heard, want);
  EXPECT_EQ(readouts, (std::vector<std::string>{"時間 3.1 面積 31.0", "時間 3.2 面積 32.0"}));

  const std::vector<std::string> figure = {"Ａ", "Ｂ | Ｑ | Ｘ"};
  // Takes its lists by value, so it can append the figure and the lower lines to its own copy of
  // top.
  const auto screenOf = [&](std::vector<std::string> top, std::vector<std::string> bottom) {
    top.insert(top.end(), figure.begin(), figure.end());
    top.insert(top.end(), bottom.begin(), bottom.end());
    return top;
  };
  const std::vector<std::string> instructions = {"エンターキーを押してください。点Ｑが移動します。",
                                                 "このとき，△ＡＢＱの面積はどうなるでしょう。",
                                                 "また，Ａのキーを押すと数値が表示されます。"};
  const std::vector<std::string> closingLines = {"２０秒", "２００平方センチメートル", "エンターキーを押してください。"};
  // Stops the test on a wrong count, as the indexes below would otherwise read past the end.
  ASSERT_EQ(atWaits.size(), 6u);
  EXPECT_EQ(atWaits[0], screenOf({"時間", "面積"}, instructions)) << "the start screen";
  EXPECT_EQ(atWaits[1], screenOf({"時間 | 3.1 | 3.2", "面積 | 31.0 | 32.0"}, closingLines)) << "the closing screen";
  EXPECT_EQ(atWaits[2], screenOf({"時間 | 3.1 | 3.2", "面積 | 31.0 | 32.0", prompt}, closingLines)) << "the quit prompt";
  EXPECT_EQ(atWaits[3], atWaits[0]) << "the start screen after the clear that follows 9";
  // The replay asks for no values, so none from the first run may still stand beside the labels.
  EXPECT_EQ(atWaits[4], screenOf({"時間", "面積"}, closingLines)) << "a run with no readout";
  EXPECT_TRUE(console->lines().empty()) << "1 clears the screen";
}

}  // namespace
