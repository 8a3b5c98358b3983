// What the real-window test needs around the program: children with
// deadlines, a private X server, the program's window typed at with xdotool
// and photographed with xwd, and the photographs read back as frames.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/console.h"
#include "platform/window/window.h"

struct _XDisplay;  // Xlib's Display

namespace testing_window {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using Frame = screen::Frame;

// How a child ended.
struct Exit {
  bool signalled = false;
  int code = 0;  // exit status, or the signal's number
  std::string describe() const;
};

// A program started by the test, its output in files. Killed, with its
// process group, when the object goes: no path leaves one behind.
class Child {
 public:
  struct Options {
    std::vector<std::string> setEnv;    // "NAME=value"
    std::vector<std::string> unsetEnv;  // "NAME"
    int passFd = -1;                    // handed to the child as its fd 3
  };
  Child(const std::vector<std::string>& argv, const Options& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Nullopt when it still runs after `timeout`.
  std::optional<Exit> wait(Ms timeout);
  void signal(int sig) const;
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<Exit> exit_;
  std::string dir_;
};

// Runs a tool to its end within `timeout`; its standard output. Throws
// std::runtime_error (with the tool's complaint) when it fails or hangs.
std::string runTool(const std::vector<std::string>& argv, const Child::Options& options,
                    Ms timeout = 20s);

// A private Xvfb on a free display number, with a window manager if asked.
class XServer {
 public:
  struct Setup {
    int width = 1280, height = 1024;
    bool windowManager = false;
    int depth = 24;
    // The manager is twm, which frames windows but knows none of the
    // desktop's newer protocols (no fullscreen, no frame extents).
    bool twm = false;
    // A panel this many pixels high along the screen's bottom, kept from
    // the windows by a strut (with openbox, which leaves it out of the
    // usable area); none at 0.
    int panel = 0;
  };
  explicit XServer(const Setup& setup);
  XServer() : XServer(Setup{}) {}
  ~XServer();

  const std::string& display() const { return display_; }
  Child::Options env() const;
  // The display goes away under its clients.
  void stop();
  // The window manager dies (SIGKILL), leaving its word on the root window.
  void killManager();

 private:
  void closePanel();
  std::unique_ptr<Child> server_, manager_;
  std::string display_;
  ::_XDisplay* panel_ = nullptr;  // the panel's connection: it lives as long
};

// What a launcher watches for on the root window: the startup notification
// messages, each put together from its 20-byte pieces.
class StartupWatch {
 public:
  explicit StartupWatch(const XServer& x);
  ~StartupWatch();
  StartupWatch(const StartupWatch&) = delete;
  StartupWatch& operator=(const StartupWatch&) = delete;
  // The first whole message and when it came; nullopt before then.
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> first();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// weston nested in an X server, its panel at the top: a Wayland desktop
// with an output of width x height, on the socket "lesson" of a runtime
// directory of its own.
class Weston {
 public:
  Weston(const XServer& x, int width, int height);
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;
  const std::string& runtimeDir() const { return runtime_; }
  // The program's environment on the socket `socket` of the runtime
  // directory, and no X.
  Child::Options clientEnv(const std::string& socket = "lesson") const;

 private:
  std::string runtime_;
  std::unique_ptr<Child> weston_;
};

// A go-between on the Wayland connection of a program and a compositor that
// offers no activation manager (weston's): it offers the program one, which
// it stands in for, and notes each activation asked of it.
class ActivationWatch {
 public:
  struct Asked {
    std::string token;
    bool framed;  // the surface named had been committed with a buffer by then
  };
  // Listens on `socket` in `runtimeDir`, each program connecting there
  // joined to the compositor on `compositor` there.
  ActivationWatch(const std::string& runtimeDir, const std::string& compositor, const std::string& socket);
  ~ActivationWatch();
  ActivationWatch(const ActivationWatch&) = delete;
  ActivationWatch& operator=(const ActivationWatch&) = delete;
  std::vector<Asked> asked();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A screenshot: 0xRRGGBB pixels, rows top to bottom, and how many bits of
// red, green and blue the window's pixels hold.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  int bits[3] = {8, 8, 8};
};
// Reads xwd's output (a TrueColor or DirectColor ZPixmap of 1 to 4 bytes a
// pixel); throws std::runtime_error on anything else.
Shot readXwd(const std::string& bytes);
// `frame` as a window with `bits` bits of each channel shows it.
std::unique_ptr<Frame> inBits(const Frame& frame, const int (&bits)[3]);

// The 640 x 400 frame in a shot of the window: each frame pixel a square
// block at the largest whole scale that fits, centred, the rest black.
struct Seen {
  std::unique_ptr<Frame> frame;  // one pixel of each block
  int scale = 0;
  std::string fault;  // why the shot is not a clean frame; "" when it is
};
Seen frameOf(const Shot& shot);

// "" when equal; else how many pixels differ and the first of them.
std::string difference(const Frame& got, const Frame& want);

// "" when the shot of a window is `want` as the window must show it, centred
// between black bars: at the largest whole scale that fits where that gives
// at least 90 % of the largest box of the frame's shape (at least the
// frame's size in steps of 8 x 5 pixels); else in that box,
// each window pixel wholly inside one frame pixel its colour and each across
// a boundary between the colours it covers; in a window smaller than the
// frame, all of it shrunk into that box, each window pixel a colour of the
// frame pixels it covers. Else what is wrong.
std::string pictureFault(const Shot& shot, const Frame& want);
// The same, with where the picture lies when it is right.
struct Placed {
  screen::Rect at;
  std::string fault;
};
Placed placePicture(const Shot& shot, const Frame& want);
// "" when every line one frame pixel wide, upright, carries the same ink in
// the picture at `at`: as many window pixels' worth as the scale, wherever
// it stands. `lines` is how many were found.
std::string lineInkFault(const Shot& shot, const Frame& want, const screen::Rect& at, int& lines);

std::unique_ptr<Frame> render(const screen::Console& console);

// Writes a frame as PNG next to the test for a person to look at; the path.
std::string keepPicture(const Frame& frame, const std::string& name);

// Writes a screenshot as PNG next to the test; the path.
std::string keepShot(const Shot& shot, const std::string& name);

// The environment the program under test runs in.
Child::Options lessonEnv(Child::Options env);

// The real program on an X server: its process and its window.
class LessonWindow {
 public:
  explicit LessonWindow(const XServer& x, const std::vector<std::string>& setEnv = {});
  Child& process() { return *child_; }
  unsigned long window() const { return window_; }

  void key(const std::vector<std::string>& keys);  // xdotool key names
  void type(const std::string& text);
  Shot shot();
  Shot screenShot();  // the whole screen, whatever covers the window
  // Screenshots until `accept` takes one that is a clean frame, or time is
  // up; then the last thing seen, for the failure message.
  bool waitFor(const std::function<bool(const Shot&, const Frame&)>& accept, Ms timeout,
               std::string& lastSeen, const std::string& pictureName);
  bool waitForFrame(const Frame& want, Ms timeout, std::string& lastSeen,
                    const std::string& pictureName);
  // Screenshots until one passes pictureFault (any size, shrunk too) and
  // `accept`, or time is up; then what was wrong with the last.
  bool waitForPicture(const Frame& want, const std::function<bool(const Shot&)>& accept, Ms timeout,
                      std::string& lastSeen);
  // The window's place on the screen (its inside, without decorations).
  screen::Rect geometry();
  // What the window manager says it puts around the window; none without one.
  platform::window::Decorations decorations();
  // What the screen shows of the window and whatever frames it, from the
  // window tree: the manager's frame, its borders and all; the window's
  // own place when it has none.
  screen::Rect frame();
  // What a window manager's close button sends.
  void askToClose();
  // What a window manager's maximise button asks of it.
  void maximise();
  std::string title();

 private:
  const XServer& x_;
  std::unique_ptr<Child> child_;
  unsigned long window_ = 0;
};

}  // namespace testing_window
