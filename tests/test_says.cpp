// What the screen says as text: the console's entries and lines, what is new
// at a frame, and what a learner hears, on small screens and through a
// whole lesson.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/host.h"
#include "screen/console.h"
#include "screen/services.h"

namespace {

using screen::Console;
using screen::ScreenText;

// The lines, one a string, their entries joined by " | ".
std::vector<std::string> linesOf(const Console& c) {
  std::vector<std::string> out;
  for (const screen::TextLine& line : c.lines()) {
    std::string text;
    // The separator goes before every entry but the first, so a line with one entry reads as its
    // bare text.
    for (const ScreenText& e : line.entries) text += (text.empty() ? "" : " | ") + e.text;
    out.push_back(text);
  }
  return out;
}

class Says : public ::testing::Test {
 protected:
  // Unlike a test that sets a world with PsWINDOW1, this leaves the default one, in which world
  // units are pixels. The print area is rows 0 to 22.
  void SetUp() override {
    console = std::make_unique<Console>();
    screen::setActive(console.get());
    PsCONSOLE(0, 23);
  }
  void TearDown() override { screen::setActive(nullptr); }
  std::unique_ptr<Console> console;
};

struct Scene {
  const char* name;
  // Called only inside the test, once the fixture has made its console active; the cases
  // themselves are built before that.
  std::function<void()> draw;
  std::vector<std::string> lines;
};
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class Scenes : public Says, public ::testing::WithParamInterface<Scene> {};

TEST_P(Scenes, ReadAsTheyShow) {
  GetParam().draw();
  // Compares whole lists, so an extra, missing or misplaced line fails, and the grid is printed
  // with the failure.
  EXPECT_EQ(linesOf(*console), GetParam().lines) << console->gridText();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Scenes,
    ::testing::Values(
        Scene{"GridRunsSplitAtTwoBlanksAndAtAColour",
              [] {
                // The single blank keeps "a b" in one entry and the two blanks split off "c". 時間
                // follows "c" with no blank between, so only the change to colour 4 separates
                // them.
                PsLOCATE(2, 4);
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
                // The 60 spaces more than cover the 12 columns of the six double-width characters,
                // so nothing of the text is left to read.
                PsPRINT5(PfSPACE24(60), 2);
              },
              {}},
        Scene{"DrawModeOneAtItsPlaceTakesAPlaneTextAway",
              [] {
                PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 0);
                PsSYMBOL40(300, 205, "Ｘ"_sj, 1, 1, 15, 0);
                // Takes away Ｑ only, since the text and the place both match; Ｘ on the same row
                // stays.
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
                // One text is on the plane and the other on the grid, so the clear has to empty
                // both.
                PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
                PsLOCATE(40, 5);
                PsPRINT5("終了"_sj, 0);
                PsCLS();
              },
              {}},
        Scene{"BoxesThatOverlapDownwardFormOneLineReadLeftToRight",
              [] {
                // The readout fills pixel rows 0 to 15 and 時間 rows 5 to 20, so they share a line;
                // 面積 starts at 30 and does not. "0.1" begins at column 10, which is x = 80, so it
                // reads after 時間 at x = 10 although it was printed first.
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
  // The format makes "31.0" seven columns wide, with two blanks in front, so it starts at column
  // 14 + 2 = 16: x = 128, y = 2 * 16 = 32, and 4 * 8 = 32 pixels wide. The blanks are not part of
  // the box.
  EXPECT_EQ(texts[0], (ScreenText{"31.0", screen::Rect{8 * 16, 32, 32, 16}, 5, true}));
  // Three characters of 16 pixels at scale 3 are 3 * 48 = 144 wide and 48 high.
  EXPECT_EQ(texts[1], (ScreenText{"２０秒", screen::Rect{50, 250, 144, 48}, 9, false}));
}

TEST_F(Says, ALabelThatMovesIsNoNewsAndANewReadoutIsSaidWithItsRowsLabel) {
  PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
  PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 0);
  // Takes the labels as already said, so that what follows is compared with them and not with an
  // empty screen.
  console->takeSays();
  PsSYMBOL40(60, 205, "Ｑ"_sj, 1, 1, 15, 1);
  PsSYMBOL40(62, 205, "Ｑ"_sj, 1, 1, 15, 0);
  EXPECT_TRUE(console->newTexts().empty());
  PsCOLOR(4);
  PsLOCATE(7, 0);
  PsPRINT5("   0.1 "_sj, 0);
  const screen::ScreenSays says = console->takeSays();
  ASSERT_EQ(says.news.size(), 1u);
  EXPECT_EQ(says.news[0].text, "0.1");
  // The news holds the number alone, while the announcement puts the row's label in front, so that
  // a listener knows which value it is.
  EXPECT_EQ(says.announcement, "時間 0.1");
  EXPECT_TRUE(console->newTexts().empty()) << "shown once, no longer new";
}

TEST_F(Says, TheSameTextInAnotherColourIsNews) {
  PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 0);
  console->takeSays();
  PsSYMBOL40(100, 100, "時間"_sj, 1, 1, 9, 1);
  // The text also moves by 20 pixels, but a move alone is no news, as the test above shows; the
  // new colour is what makes it heard.
  PsSYMBOL40(120, 100, "時間"_sj, 1, 1, 4, 0);
  EXPECT_EQ(console->takeSays().announcement, "時間");
}

// A whole lesson, as its frames say it: what a learner hears, in order, and
// the lines at its moments.
TEST(SaysInALesson, TheInstructionsEachReadoutOnceTheClosingTextsThePromptAndTheReplay) {
  const std::string start =
      "エンターキーを押してください。点Ｑが移動します。 このとき，△ＡＢＱの面積はどうなるでしょう。 "
      "また，Ａのキーを押すと数値が表示されます。";
  std::vector<std::string> heard;
  std::vector<std::vector<std::string>> atWaits;
  screen::Hooks hooks;
  // Frames that announce nothing are left out, so the list holds only what is spoken, in order.
  hooks.onFrame = [&](const screen::Run& r, screen::ShownAt) {
    if (!r.pace().says().announcement.empty()) heard.push_back(r.pace().says().announcement);
  };
  // Polls during the motion are skipped; the lines are recorded only where the lesson stops for a
  // key.
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    if (kind == screen::KeyRead::Wait) atWaits.push_back(linesOf(r.console()));
  };
  // Readouts at steps 31 and 32; then the quit prompt, "9", and "1" at the
  // second prompt.
  platform::headless::KeyScript script;
  // Waits 1 to 3 are the first run's start, end and quit prompt, and 4 to 6 the second run's. No
  // key is given to the second run's polls, so it shows no readout. Both "a" and "A" must work.
  script.atWait(1, "\r").beforePoll(31, "a").beforePoll(32, "A").atWait(2, "\r").atWait(3, "9");
  script.atWait(4, "\r").atWait(5, "\r").atWait(6, "1");
  auto console = std::make_unique<Console>();
  const app::HeadlessRun run = app::runHeadless(*console, script, std::move(hooks));
  ASSERT_EQ(run.end, app::End::Ended);

  const std::string closing = "２０秒 ２００平方センチメートル エンターキーを押してください。";
  const std::string prompt = "終了しますか。（Ｙ＝１，Ｎ＝９）";
  // After "9" the instructions are heard again without the labels 時間 and 面積, and the second run
  // goes straight from them to its closing texts.
  const std::vector<std::string> want = {"時間 面積 " + start, "時間 3.1 面積 31.0", "時間 3.2 面積 32.0",
                                         closing, prompt, start, closing, prompt};
  EXPECT_EQ(heard, want);

  const std::vector<std::string> figure = {"Ａ", "Ｂ | Ｑ | Ｘ"};
  // Puts the figure's two lines between the table above and the texts below, the order in which
  // they stand on the screen. The first vector is taken by value, so it can be extended in place.
  const auto screenOf = [&](std::vector<std::string> top, std::vector<std::string> bottom) {
    top.insert(top.end(), figure.begin(), figure.end());
    top.insert(top.end(), bottom.begin(), bottom.end());
    return top;
  };
  const std::vector<std::string> instructions = {"エンターキーを押してください。点Ｑが移動します。",
                                                 "このとき，△ＡＢＱの面積はどうなるでしょう。",
                                                 "また，Ａのキーを押すと数値が表示されます。"};
  const std::vector<std::string> closingLines = {"２０秒", "２００平方センチメートル", "エンターキーを押してください。"};
  ASSERT_EQ(atWaits.size(), 6u);
  EXPECT_EQ(atWaits[0], screenOf({"時間", "面積"}, instructions)) << "the start screen";
  EXPECT_EQ(atWaits[1], screenOf({"時間 | 3.1 | 3.2", "面積 | 31.0 | 32.0"}, closingLines)) << "the closing screen";
  // The prompt stands between the table and the figure, and the closing texts are still there
  // below it.
  EXPECT_EQ(atWaits[2], screenOf({"時間 | 3.1 | 3.2", "面積 | 31.0 | 32.0", prompt}, closingLines)) << "the quit prompt";
  EXPECT_EQ(atWaits[3], atWaits[0]) << "the start screen after the clear that follows 9";
  EXPECT_EQ(atWaits[4], screenOf({"時間", "面積"}, closingLines)) << "a run with no readout";
  EXPECT_TRUE(console->lines().empty()) << "1 clears the screen";
}

}  // namespace
