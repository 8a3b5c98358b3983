// The table of readouts as text, the one text behind the window's Ctrl+C,
// the page's 表をコピー and what the page sends to the teacher's screen:
// taken from what a whole lesson run's screen says, at each of its waits.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "screen/table_text.h"

namespace {

struct Run {
  const char* name;
  std::vector<int> steps;  // the steps of the motion whose key poll reads "a"
  std::string closing;     // the table at the closing screen
};
void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }

class TableText : public ::testing::TestWithParam<Run> {};

constexpr const char* kHeader = "時間\t面積\n";

TEST_P(TableText, IsTheTableOnTheScreenAtEachWait) {
  platform::headless::KeyScript script;
  script.atWait(1, "\r");
  for (int step : GetParam().steps) script.beforePoll(static_cast<std::uint64_t>(step), "a");
  // The closing screen, the quit prompt, "9": the next start screen.
  script.atWait(2, "\r").atWait(3, "9");
  std::vector<std::string> atWaits;
  screen::Hooks hooks;
  hooks.onRead = [&](screen::Run& r, screen::KeyRead kind, bool) {
    if (kind == screen::KeyRead::Wait) atWaits.push_back(r.says().table);
  };
  auto console = std::make_unique<screen::Console>();
  app::runHeadless(*console, script, std::move(hooks));
  ASSERT_EQ(atWaits.size(), 4u);
  EXPECT_EQ(atWaits[0], kHeader) << "the start screen's empty table";
  EXPECT_EQ(atWaits[1], GetParam().closing) << "the closing screen";
  EXPECT_EQ(atWaits[2], GetParam().closing) << "the quit prompt over it";
  EXPECT_EQ(atWaits[3], kHeader) << "the next run's empty table";
}

std::string rows(const std::vector<const char*>& readouts) {
  std::string text = kHeader;
  for (const char* r : readouts) text += r + std::string("\n");
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TableText,
    ::testing::Values(
        Run{"NoReadout", {}, kHeader},
        Run{"TheFirstAndTheLastStep", {1, 200}, rows({"0.1\t1.0", "20.0\t200.0"})},
        Run{"TenInARow", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
            rows({"1.1\t11.0", "1.2\t12.0", "1.3\t13.0", "1.4\t14.0", "1.5\t15.0", "1.6\t16.0", "1.7\t17.0",
                  "1.8\t18.0", "1.9\t19.0", "2.0\t20.0"})},
        // The table has ten columns; later requests fill none.
        Run{"ElevenOnlyTenShow", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 150},
            rows({"0.1\t1.0", "0.2\t2.0", "0.3\t3.0", "0.4\t4.0", "0.5\t5.0", "0.6\t6.0", "0.7\t7.0", "0.8\t8.0",
                  "0.9\t9.0", "1.0\t10.0"})}),
    [](const ::testing::TestParamInfo<Run>& p) { return std::string(p.param.name); });

// Lines as the screen reads them, each its entries' texts.
std::vector<screen::TextLine> linesOf(const std::vector<std::vector<std::string>>& texts) {
  std::vector<screen::TextLine> lines;
  for (const auto& line : texts) {
    screen::TextLine& l = lines.emplace_back();
    for (const std::string& t : line) l.entries.push_back(screen::ScreenText{t, {}, 0, false});
  }
  return lines;
}

TEST(TableTextOf, AScreenWithoutTheTableIsNoTable) {
  const screen::TableLabels labels{lesson::kTimeRow, lesson::kAreaRow};
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    std::string want;
  };
  for (const Case& c : {
           Case{"no lines", {}, ""},
           Case{"the quit prompt alone", {{"終了しますか。（Ｙ＝１，Ｎ＝９）"}}, ""},
           Case{"only the time row", {{"時間", "0.1"}}, ""},
           Case{"a label that is not first is no row", {{"Ｘ", "時間", "0.1"}, {"Ｘ", "面積", "1.0"}}, ""},
           // A row longer than the other (one being drawn) gives the readouts both have.
           Case{"rows of two lengths", {{"時間", "0.1", "0.2"}, {"面積", "1.0"}}, rows({"0.1\t1.0"})},
           Case{"a text that only begins like a label", {{"時間です", "0.1"}, {"面積", "1.0"}}, ""},
           Case{"the rows in either order", {{"面積", "1.0"}, {"時間", "0.1"}}, rows({"0.1\t1.0"})},
           Case{"rows below other lines", {{"Ａ"}, {"時間", "3.1"}, {"面積", "31.0"}, {"２０秒"}},
                rows({"3.1\t31.0"})},
       }) {
    EXPECT_EQ(screen::tableText(linesOf(c.lines), labels), c.want) << c.name;
  }
  EXPECT_EQ(screen::tableText(linesOf({{"", "0.1"}, {"", "1.0"}}), {}), "") << "no labels name no table";
}

}  // namespace
