// The window: first what it makes of the keyboard, then the real program in
// a real X server, photographed and held against the headless frame of the
// same moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <thread>

#include "lesson/lesson.h"
#include "screen/window.h"
#include "tests/lesson_run.h"
#include "tests/window_harness.h"

namespace {

using namespace testing_window;
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

// --- the headless lesson at the moments the window is photographed

struct Moments {
  screen::Console start;    // waiting for the first key
  screen::Console closing;  // the motion over, no readouts
  screen::Console prompt;   // asking whether to end
  screen::Console again;    // the start screen after "9"
};

Moments computeMoments() {
  using testing_lesson::LessonRun;
  Moments m;
  LessonRun run;
  auto step = [&](const char* keys, screen::Console& into, const char* what) {
    run.press(keys);
    if (run.untilWait() != LessonRun::State::Paused)
      throw std::runtime_error(std::string("headless: no ") + what);
    into = run.console();
  };
  step("", m.start, "start screen");
  step("\r", m.closing, "closing screen");
  step("\r", m.prompt, "quit prompt");
  step("9", m.again, "second start screen");
  if (m.prompt.rowText(5).find("終了しますか") == std::string::npos)
    throw std::runtime_error("headless: the prompt is not where it was:\n" + m.prompt.gridText());
  return m;
}

const Moments& moments() {
  static const std::unique_ptr<Moments> m = std::make_unique<Moments>(computeMoments());
  return *m;
}

// `base` with the readout ShowValues prints at the given step of the motion.
std::unique_ptr<Frame> withReadout(const screen::Console& base, int step) {
  auto copy = std::make_unique<screen::Console>(base);
  const float x2 = lesson::X2, cn = lesson::CN, t = lesson::T, m = lesson::M;
  lesson::X2 = 60.0f + 2.0f * static_cast<float>(step);
  lesson::CN = 0;
  screen::setActive(copy.get());
  lesson::ShowValues();
  screen::setActive(nullptr);
  lesson::X2 = x2;
  lesson::CN = cn;
  lesson::T = t;
  lesson::M = m;
  return render(*copy);
}

constexpr int kSteps = 200;

// The step whose single readout makes `base` into `seen`, or 0.
int readoutStep(const screen::Console& base, const Frame& seen) {
  const auto plain = render(base);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::size_t row = i / screen::kWidth / screen::kCellHeight;
    if (seen[i] != (*plain)[i] && row != 0 && row != 2) return 0;  // readouts use rows 0 and 2 only
  }
  for (int k = 1; k <= kSteps; ++k)
    if (difference(seen, *withReadout(base, k)).empty()) return k;
  return 0;
}

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
std::string pictureName(const std::string& moment) {
  std::string name = testName() + "-" + moment;
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

#define ASSERT_SHOWS(window, frame, timeout, moment)                                   \
  do {                                                                                 \
    std::string seen_;                                                                 \
    ASSERT_TRUE((window).waitForFrame((frame), (timeout), seen_, pictureName(moment))) \
        << "the window does not show " << (moment) << ": " << seen_;                   \
  } while (0)

// Into the motion: Enter, then Q leaves its start.
void startMotion(LessonWindow& w, const Frame& startFrame) {
  w.key({"Return"});
  std::string seen;
  ASSERT_TRUE(w.waitFor([&](const Shot&, const Frame& f) { return !difference(f, startFrame).empty(); },
                        10s, seen, pictureName("motion")))
      << "the motion does not start: " << seen;
}

// Through the 20-second motion to the closing screen, which waits for a key.
void reachClosing(LessonWindow& w, const Frame& startFrame) {
  startMotion(w, startFrame);
  std::this_thread::sleep_for(15s);  // most of the motion: no need to photograph it
  ASSERT_SHOWS(w, *render(moments().closing), 90s, "the closing screen");
}

// Then Enter: the quit prompt.
void reachPrompt(LessonWindow& w, const Frame& startFrame) {
  reachClosing(w, startFrame);
  if (::testing::Test::HasFatalFailure()) return;
  w.key({"Return"});
  ASSERT_SHOWS(w, *render(moments().prompt), 10s, "the quit prompt");
}

std::string ended(Child& c, const std::optional<Exit>& e) {
  return (e ? e->describe() : std::string("still running")) + "; stderr: " + c.err();
}

// --- the real program

struct Environment {
  const char* name;
  std::vector<std::string> set;
};

class NoDisplay : public ::testing::TestWithParam<Environment> {};

TEST_P(NoDisplay, SaysSoInOneLineAndFails) {
  Child lesson(
      {LESSON_BINARY},
      lessonEnv(Child::Options{GetParam().set, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, -1}));
  const std::optional<Exit> e = lesson.wait(20s);
  ASSERT_TRUE(e) << "the program waits without a display";
  EXPECT_FALSE(e->signalled) << e->describe();
  EXPECT_EQ(e->code, 1);
  const std::string err = lesson.err();
  ASSERT_FALSE(err.empty()) << "the program fails without saying why";
  EXPECT_EQ(err.rfind("triangle-lesson: cannot open a window: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n') << err;
  EXPECT_EQ(lesson.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Window, NoDisplay,
                         ::testing::Values(Environment{"NoDisplayNamed", {}},
                                           Environment{"NoServerOnTheDisplay", {"DISPLAY=:65000"}}),
                         caseName<Environment>);

struct Desktop {
  const char* name;
  int width, height;
  int scale;  // the largest whole scale at which 640 x 400 fits
};

class StartScreen : public ::testing::TestWithParam<Desktop> {};

TEST_P(StartScreen, ShowsTheHeadlessFrameAtTheDesktopsScale) {
  const Desktop d = GetParam();
  const auto want = render(moments().start);
  XServer x({d.width, d.height, false});
  LessonWindow w(x);
  std::string seen;
  ASSERT_TRUE(w.waitFor(
      [&](const Shot& s, const Frame& f) {
        return s.width == screen::kWidth * d.scale && s.height == screen::kHeight * d.scale &&
               difference(f, *want).empty();
      },
      20s, seen, pictureName("start")))
      << "the window does not show the start screen at " << d.scale << "x: " << seen;
  EXPECT_EQ(w.title(), screen::WindowBackend::kTitle);
}

INSTANTIATE_TEST_SUITE_P(Window, StartScreen,
                         ::testing::Values(Desktop{"Small", 1024, 768, 1},
                                           Desktop{"Common", 1280, 1024, 2},
                                           Desktop{"Large", 1920, 1200, 3}),
                         caseName<Desktop>);

enum class State { StartScreen, Motion, LateInTheMotion, WaitAfterTheMotion, QuitPrompt };
enum class Way { Sigterm, CloseButton, TypeOne };

struct Ending {
  const char* name;
  State state;
  Way way;
};

class Ends : public ::testing::TestWithParam<Ending> {};

TEST_P(Ends, WithStatusZeroFromEveryState) {
  const Ending c = GetParam();
  const auto start = render(moments().start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");
  switch (c.state) {
    case State::StartScreen: break;
    case State::Motion: startMotion(w, *start); break;
    case State::LateInTheMotion:
      startMotion(w, *start);
      std::this_thread::sleep_for(17s);
      break;
    case State::WaitAfterTheMotion: reachClosing(w, *start); break;
    case State::QuitPrompt: reachPrompt(w, *start); break;
  }
  if (::testing::Test::HasFatalFailure()) return;

  const auto asked = std::chrono::steady_clock::now();
  switch (c.way) {
    case Way::Sigterm: w.process().signal(SIGTERM); break;
    case Way::CloseButton: w.askToClose(); break;
    case Way::TypeOne: w.type("1"); break;
  }
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "the program does not end";
  // How long the ending took goes to the log (and the note), not to a verdict.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  RecordProperty("ended_after_ms", static_cast<int>(took.count()));
  std::printf("%s: ended %lld ms after it was asked\n", c.name, static_cast<long long>(took.count()));
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_EQ(e->code, 0) << ended(w.process(), e);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Ends,
    ::testing::Values(Ending{"SigtermAtTheStartScreen", State::StartScreen, Way::Sigterm},
                      Ending{"SigtermDuringTheMotion", State::Motion, Way::Sigterm},
                      Ending{"SigtermLateInTheMotion", State::LateInTheMotion, Way::Sigterm},
                      Ending{"SigtermAtTheWaitAfterTheMotion", State::WaitAfterTheMotion, Way::Sigterm},
                      Ending{"SigtermAtTheQuitPrompt", State::QuitPrompt, Way::Sigterm},
                      Ending{"CloseAtTheStartScreen", State::StartScreen, Way::CloseButton},
                      Ending{"CloseDuringTheMotion", State::Motion, Way::CloseButton},
                      Ending{"CloseLateInTheMotion", State::LateInTheMotion, Way::CloseButton},
                      Ending{"CloseAtTheWaitAfterTheMotion", State::WaitAfterTheMotion, Way::CloseButton},
                      Ending{"CloseAtTheQuitPrompt", State::QuitPrompt, Way::CloseButton},
                      Ending{"OneAtTheQuitPrompt", State::QuitPrompt, Way::TypeOne}),
    caseName<Ending>);

class DisplayLost : public ::testing::TestWithParam<State> {};

TEST_P(DisplayLost, EndsTheProgramAndSaysWhy) {
  const auto start = render(moments().start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");
  if (GetParam() == State::Motion) startMotion(w, *start);
  if (::testing::Test::HasFatalFailure()) return;
  x.stop();
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "the program hangs on a lost display";
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_NE(e->code, 0) << "a lost display is no ending the learner chose";
  EXPECT_NE(w.process().err(), "") << "the program ends without saying why";
}

INSTANTIATE_TEST_SUITE_P(Window, DisplayLost, ::testing::Values(State::StartScreen, State::Motion),
                         [](const ::testing::TestParamInfo<State>& p) {
                           return p.param == State::StartScreen ? "AtTheStartScreen" : "DuringTheMotion";
                         });

TEST(Window, FullscreenAndResizingKeepTheFrameAndNoKeyReachesTheLesson) {
  const auto start = render(moments().start);
  // Room for the 2x window and its decorations, and for bars on all sides
  // when it fills the screen.
  XServer x({1440, 1080, true});
  LessonWindow w(x);
  auto sized = [&](int width, int height) {
    return [&, width, height](const Shot& s, const Frame& f) {
      return s.width == width && s.height == height && difference(f, *start).empty();
    };
  };
  std::string seen;
  ASSERT_TRUE(w.waitFor(sized(1280, 800), 20s, seen, pictureName("windowed"))) << seen;
  w.key({"F11"});
  ASSERT_TRUE(w.waitFor(sized(1440, 1080), 10s, seen, pictureName("fullscreen")))
      << "F11 does not fill the screen with the frame between black bars: " << seen;
  w.key({"alt+Return"});
  ASSERT_TRUE(w.waitFor(sized(1280, 800), 10s, seen, pictureName("windowed-again")))
      << "Alt+Enter does not bring the window back: " << seen;
  runTool({"xdotool", "windowsize", std::to_string(w.window()), "1330", "830"}, x.env());
  ASSERT_TRUE(w.waitFor(sized(1330, 830), 10s, seen, pictureName("resized")))
      << "a resized window does not keep the 2x frame between black bars: " << seen;

  // Had a toggle reached the lesson as Enter, Q would be moving by now.
  std::this_thread::sleep_for(1s);
  const Seen still = frameOf(w.shot());
  ASSERT_EQ(still.fault, "");
  EXPECT_EQ(difference(*still.frame, *start), "") << "a fullscreen key reached the lesson";
  startMotion(w, *start);  // while Enter itself does
}

// One pass through everything a learner does: start, the motion with a
// readout, the closing screen, the prompt, "9" to start again, "1" to end.
TEST(Window, ALessonRunShowsTheHeadlessFramesOfEachMoment) {
  const Moments& m = moments();
  const auto start = render(m.start);
  XServer x;
  LessonWindow w(x);
  ASSERT_SHOWS(w, *start, 20s, "the start screen");

  startMotion(w, *start);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(1s);
  w.type("a");
  std::this_thread::sleep_for(15s);
  int step = 0;
  std::string seen;
  ASSERT_TRUE(
      w.waitFor([&](const Shot&, const Frame& f) { return (step = readoutStep(m.closing, f)) > 0; }, 90s,
                seen, pictureName("closing")))
      << "the window does not show the closing screen with one readout: " << seen;
  EXPECT_GT(step, 1);  // typed a second into the motion, not at its first step
  EXPECT_LT(step, kSteps);

  w.key({"Return"});
  ASSERT_SHOWS(w, *withReadout(m.prompt, step), 10s, "the quit prompt");
  w.type("9");
  ASSERT_SHOWS(w, *render(m.again), 10s, "the second start screen");

  startMotion(w, *render(m.again));
  if (HasFatalFailure()) return;
  w.type("1");
  const std::optional<Exit> e = w.process().wait(10s);
  ASSERT_TRUE(e) << "\"1\" during the motion does not end the program";
  EXPECT_FALSE(e->signalled) << ended(w.process(), e);
  EXPECT_EQ(e->code, 0) << ended(w.process(), e);
}

}  // namespace
