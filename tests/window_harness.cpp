/*
 * Runs desktop programs on throwaway X and Wayland servers and checks what they draw. A Child owns
 * one process and a temporary directory with its output; the servers, window managers, short-lived
 * tools and the program under test all run as one. XServer and Weston hand out the environment
 * that points further children at them, so a server has to start before its clients and outlive
 * them. Screenshots travel from xwd through readXwd to a Shot, then through frameOf or
 * placePicture to a fault text that is empty when the picture is right. StartupWatch and
 * ActivationWatch listen on threads of their own and pass what they hear to the test under a
 * mutex.
 */
#include "tests/window_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/png_writer.h"

#ifndef LESSON_BINARY
#error "LESSON_BINARY must name the program under test"
#endif

extern char** environ;

namespace testing_window {

namespace {

using Clock = std::chrono::steady_clock;

std::string joined(const std::vector<std::string>& argv) {
  std::string s;
  for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without an equals sign, find gives npos and the whole string is the name, so bare names and
// assignments can be compared alike: both "DISPLAY" and "DISPLAY=:7" give "DISPLAY".
std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

}  // namespace

std::string Exit::describe() const {
  if (signalled) return "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
  return "exit status " + std::to_string(code);
}

// Builds everything the new process needs before spawning it. Once the constructor returns the
// process is running and must be reaped, by wait() or by the destructor; if it throws, no
// destructor runs, so a failed start cleans up here.
Child::Child(const std::vector<std::string>& argv, const Options& options) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // literal.
  char dir[] = "/tmp/lesson-window-test-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  dir_ = dir;

  // The parent's environment without the names that options unset or set, followed by the set
  // ones. Dropping an inherited value first matters because a lookup usually stops at the first
  // match and would find the old value.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string name = nameOf(*e);
    const auto named = [&](const std::string& s) { return nameOf(s) == name; };
    if (std::none_of(options.unsetEnv.begin(), options.unsetEnv.end(), named) &&
        std::none_of(options.setEnv.begin(), options.setEnv.end(), named))
      env.emplace_back(*e);
  }
  env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
  // These arrays hold pointers into the strings of env and argCopy, so neither vector may change
  // between here and the spawn. Both arrays end in a null pointer, as exec requires.
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  const std::string outPath = dir_ + "/out", errPath = dir_ + "/err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Output goes to files, not pipes: a child that writes a lot cannot block on a full pipe while
  // the test is waiting for it to exit, and what it wrote can still be read after it has died.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The duplicate does not inherit close-on-exec, so a descriptor that is closed in other children
  // still reaches this one, as number 3.
  if (options.passFd >= 0) posix_spawn_file_actions_adddup2(&files, options.passFd, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that killing it takes its helpers too; and
  // the default reaction to the signals the tests send.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  // Each setter below takes effect only if its flag is given here. The empty mask matters too,
  // since a signal blocked in the test process would otherwise stay blocked in the child.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group numbered like the child's own pid, which is what lets the destructor
  // signal the group as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // posix_spawnp returns the error number and need not set errno, hence strerror(rc) below.
  const int rc = posix_spawnp(&pid_, args[0], &files, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

// A child whose exit was recorded has been reaped, and its number may by now belong to another
// process, so only an unreaped one is signalled. The kill is followed by a blocking waitpid, so
// that no zombie remains and nothing is removed from under a running child.
Child::~Child() {
  if (!exit_) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Polls every 10 ms until the child exits or the time is up. It looks once before checking the
// deadline, so wait(0ms) is a plain test of whether the child has ended. The result is kept,
// because a process can be reaped only once; an empty result means it is still running.
std::optional<Exit> Child::wait(Ms timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_ = WIFSIGNALED(status) ? Exit{true, WTERMSIG(status)} : Exit{false, WEXITSTATUS(status)};
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  return exit_;
}

// Goes to the process alone, not to its group as the destructor's kill does, so the child can shut
// down its own helpers.
void Child::signal(int sig) const {
  if (!exit_) ::kill(pid_, sig);
}

std::string Child::out() const { return slurp(dir_ + "/out"); }
std::string Child::err() const { return slurp(dir_ + "/err"); }

// Runs a command to its end and returns its standard output, read only after the exit so that it
// is complete. A timeout throws while tool is still in scope, and its destructor then kills the
// command. Any exit status but 0 also throws, so a tool whose failure is an expected answer has to
// be run as a Child directly.
std::string runTool(const std::vector<std::string>& argv, const Child::Options& options, Ms timeout) {
  Child tool(argv, options);
  const std::optional<Exit> exit = tool.wait(timeout);
  if (!exit)
    throw std::runtime_error(joined(argv) + " did not finish within " + std::to_string(timeout.count()) +
                             " ms");
  if (exit->signalled || exit->code != 0)
    throw std::runtime_error(joined(argv) + " failed (" + exit->describe() + "): " + tool.err());
  return tool.out();
}

// --- the X server

XServer::XServer(const Setup& setup) {
  // The pipe brings back the display number. Both ends are close-on-exec, so Xvfb gets only the
  // copy that Child places at descriptor 3.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const std::string screen =
      std::to_string(setup.width) + "x" + std::to_string(setup.height) + "x" + std::to_string(setup.depth);
  // The descriptors are plain ints with no owner, so a failed start has to close them before the
  // exception goes on.
  try {
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                               screen, "-nolisten", "tcp", "-noreset"},
                                      Child::Options{{}, {}, fds[1]});
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // With the test's own write end closed, Xvfb holds the last one: if it dies, read returns 0 and
  // the loop ends at once and does not sit out the 20 seconds.
  close(fds[1]);
  // Xvfb writes the display number it found free once it is ready.
  std::string number;
  const auto deadline = Clock::now() + 20s;
  // The number may arrive in pieces, so only the newline ends it. Each poll lasts at most 100 ms,
  // so that the deadline is looked at even while nothing comes.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos)
    throw std::runtime_error("Xvfb gave no display number: " + server_->err());
  // "99" and a newline become ":99".
  display_ = ":" + number.substr(0, number.find('\n'));

  if (setup.twm) {
    // twm names no window of its own; it runs once it holds the root's
    // redirection, which no one else may then take.
    manager_ = std::make_unique<Child>(std::vector<std::string>{"twm"}, env());
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) throw std::runtime_error("cannot reach " + display_);
    // An Xlib error handler is a bare function pointer, so the lambda can capture nothing and
    // reports through a static.
    static bool taken;
    const auto wmDeadline = Clock::now() + 20s;
    for (;;) {
      taken = false;
      XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) {
        taken = true;
        return 0;
      });
      // The server lets one client at a time select SubstructureRedirectMask on a window. While
      // twm has not taken it this request succeeds; once twm has, the server answers with an error
      // that sets taken. XSync waits for that answer while the handler is still installed, since
      // Xlib's default handler would end the process.
      XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
      XSync(display, False);
      // Gives the redirection back at once when the probe did get it, or twm itself would be
      // refused when it asks.
      XSelectInput(display, DefaultRootWindow(display), NoEventMask);
      XSync(display, False);
      XSetErrorHandler(old);
      if (taken) break;
      if (Clock::now() >= wmDeadline) {
        XCloseDisplay(display);
        throw std::runtime_error("twm did not start: " + manager_->err());
      }
      std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
  } else if (setup.windowManager) {
    manager_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, env());
    const auto wmDeadline = Clock::now() + 20s;
    // The property appears on the root once a manager has set itself up; until then xprop's answer
    // has no "window id" in it.
    while (runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env()).find("window id") ==
           std::string::npos) {
      if (Clock::now() >= wmDeadline)
        throw std::runtime_error("the window manager did not start: " + manager_->err());
      std::this_thread::sleep_for(50ms);
    }
  }
  if (setup.panel > 0) {
    // This connection stays open as long as the panel should exist, because the server destroys a
    // client's windows when its connection closes.
    panel_ = XOpenDisplay(display_.c_str());
    if (!panel_) throw std::runtime_error("cannot reach " + display_);
    Display* d = panel_;
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes a{};
    a.background_pixel = 0x3050A0;
    const Window panel = XCreateWindow(d, root, 0, setup.height - setup.panel, static_cast<unsigned>(setup.width),
                                       static_cast<unsigned>(setup.panel), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel, &a);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // For format 32 Xlib reads an array of long, even where long has 64 bits. Atom is an unsigned
    // long, so it can be passed as it is; a 32-bit integer type could not.
    XChangeProperty(d, panel, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom; then each one's start and end along its edge.
    const long strut[12] = {0, 0, 0, setup.panel, 0, 0, 0, 0, 0, 0, 0, setup.width - 1};
    // The short form is the first four numbers of the same array. For a 1280-wide screen and a
    // panel 40 high they are 0, 0, 0, 40, and the long form ends in 0, 1279, the columns the
    // bottom strut spans.
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    // Where it asks to be, as a panel does: the manager places it no other way.
    XSizeHints place{};
    place.flags = USPosition | PPosition | USSize | PSize;
    place.x = 0;
    place.y = setup.height - setup.panel;
    place.width = setup.width;
    place.height = setup.panel;
    XSetWMNormalHints(d, panel, &place);
    // Mapped only after the type, struts and position are set, since the manager reads them when
    // it takes charge of the window.
    XMapWindow(d, panel);
    XSync(d, False);
    // The manager takes the panel out of the work area it tells clients.
    const std::string usable = std::to_string(setup.height - setup.panel);
    // With a screen 800 high and a panel of 40, the loop looks for ", 760" in the work area. It
    // needs a manager that publishes that property; without one it throws after 20 seconds.
    const auto areaDeadline = Clock::now() + 20s;
    for (;;) {
      const std::string area = runTool({"xprop", "-root", "_NET_WORKAREA"}, env());
      if (area.find(", " + usable) != std::string::npos) break;
      if (Clock::now() >= areaDeadline) throw std::runtime_error("the panel is not out of the work area: " + area);
      std::this_thread::sleep_for(50ms);
    }
  }
}

// Closing the connection takes the panel window with it. The null pointer makes a second call do
// nothing, which matters because stop() and the destructor both come here.
void XServer::closePanel() {
  if (panel_) XCloseDisplay(panel_);
  panel_ = nullptr;
}

// Clients go before the server. Xlib ends the whole process when it finds a connection broken, so
// the panel's must be closed while Xvfb still runs.
XServer::~XServer() {
  closePanel();
  manager_.reset();
  server_.reset();
}

// Points a child at this display and removes the variables that could lead it to a Wayland server
// or to another SDL video driver. The -1 means that no descriptor is passed.
Child::Options XServer::env() const {
  return Child::Options{{"DISPLAY=" + display_}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, -1};
}

void XServer::killManager() { manager_.reset(); }

// Takes the server away while the object lives on. SIGTERM gives Xvfb up to ten seconds to leave
// by itself, and the reset then kills it if it has not. It needs a server that is still held, so
// it can be called once.
void XServer::stop() {
  closePanel();
  manager_.reset();
  server_->signal(SIGTERM);
  server_->wait(10s);
  server_.reset();
}

// --- the launcher's watch

struct StartupWatch::Impl {
  // The constructor uses the connection before the thread starts, the thread while it runs, and
  // the destructor after the join. It is thus never used by two threads at once, which Xlib would
  // need to be prepared for.
  Display* display = nullptr;
  Atom begin = 0, more = 0;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  // The first complete message and when its last piece came. Written by the thread and read by
  // first(), both under mutex.
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> first;
  std::thread thread;

  // Puts startup messages together from their 20-byte pieces. A begin message starts the text
  // afresh and a piece with a NUL in it ends it: 45 characters come as 20, 20 and 5, while exactly
  // 40 come as 20, 20 and an empty third piece. Later messages are still read, but only the first
  // is kept.
  void watch() {
    std::string text;
    while (!stop) {
      // Xlib may already have read events into its own queue, where poll on the socket cannot see
      // them, so the queue is emptied before sleeping.
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != ClientMessage || e.xclient.format != 8) continue;
        if (e.xclient.message_type == begin)
          text.clear();
        else if (e.xclient.message_type != more)
          continue;
        const char* piece = e.xclient.data.b;
        // A full piece has no NUL, so the length has to be bounded by the field's 20 bytes.
        const std::size_t n = strnlen(piece, 20);
        text.append(piece, n);
        if (n < 20) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!first) first.emplace(text, std::chrono::steady_clock::now());
        }
      }
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      // The short timeout also bounds how long the destructor waits for the loop to notice stop.
      poll(&fd, 1, 10);
    }
  }
};

StartupWatch::StartupWatch(const XServer& x) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.display = XOpenDisplay(x.display().c_str());
  if (!m.display) throw std::runtime_error("cannot reach " + x.display());
  // Startup messages are broadcast to the root under this event mask, so a client that wants them
  // has to select it there.
  XSelectInput(m.display, DefaultRootWindow(m.display), PropertyChangeMask);
  m.begin = XInternAtom(m.display, "_NET_STARTUP_INFO_BEGIN", False);
  m.more = XInternAtom(m.display, "_NET_STARTUP_INFO", False);
  // Makes sure the server has the selection before the constructor returns; a program launched
  // straight after could otherwise send its message unheard.
  XSync(m.display, False);
  // The reference stays good for the thread's whole life because Impl is on the heap and the
  // destructor joins before freeing it.
  m.thread = std::thread([&m] { m.watch(); });
}

StartupWatch::~StartupWatch() {
  // The thread has to be finished before the display is closed, as it may be inside an Xlib call
  // until then.
  impl_->stop = true;
  impl_->thread.join();
  XCloseDisplay(impl_->display);
}

std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> StartupWatch::first() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->first;
}

// --- Wayland

Weston::Weston(const XServer& x, int width, int height) {
  // A runtime directory of its own lets the socket have a fixed name without meeting another
  // compositor's.
  char dir[] = "/tmp/lesson-wayland-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  runtime_ = dir;
  Child::Options env = x.env();
  env.setEnv.push_back("XDG_RUNTIME_DIR=" + runtime_);
  weston_ = std::make_unique<Child>(
      std::vector<std::string>{"weston", "--backend=x11-backend.so", "--socket=lesson",
                               "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                               "--use-pixman", "--no-config"},
      env);
  // The socket file appearing is the sign that weston is up. It is tested once more after the
  // loop, because the loop also ends when time runs out.
  const auto ready = Clock::now() + 20s;
  while (!std::filesystem::exists(runtime_ + "/lesson") && Clock::now() < ready) std::this_thread::sleep_for(50ms);
  if (!std::filesystem::exists(runtime_ + "/lesson")) {
    // Copied before the reset, which deletes the directory the error text is read from. All of
    // this is done by hand since the destructor does not run when the constructor throws.
    const std::string why = weston_->err();
    weston_.reset();
    std::filesystem::remove_all(runtime_);
    throw std::runtime_error("weston did not start: " + why);
  }
}

Weston::~Weston() {
  // Weston has to be dead before its runtime directory goes, as it keeps its socket there.
  weston_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(runtime_, ignored);
}

// Removes DISPLAY so that a client cannot turn to X instead. The socket is a parameter so that a
// client can be sent either to weston itself or to an ActivationWatch standing in front of it.
Child::Options Weston::clientEnv(const std::string& socket) const {
  return Child::Options{{"WAYLAND_DISPLAY=" + socket, "XDG_RUNTIME_DIR=" + runtime_}, {"DISPLAY", "SDL_VIDEODRIVER"}, -1};
}

namespace {

// Wayland's wire: messages of 32-bit words in the machine's order, each
// with its object, then its length (bytes, the header's 8 too) over its
// opcode; a string is its length with the NUL, then itself to a whole word.
std::uint32_t wordAt(const std::string& m, std::size_t at) {
  // A word that is not wholly inside the message reads as 0, so a short message never causes a
  // read past its end.
  std::uint32_t v = 0;
  if (at + 4 <= m.size()) std::memcpy(&v, m.data() + at, 4);
  return v;
}
std::string word(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string stringArg(const std::string& s) {
  // "abcd" has length 5 with its NUL and is padded to 8 bytes, which makes 12 with the length
  // word. stringSize computes the same 12 from that length, to step over the argument.
  std::string out = word(static_cast<std::uint32_t>(s.size() + 1)) + s + '\0';
  out.resize((out.size() + 3) / 4 * 4, '\0');
  return out;
}
std::size_t stringSize(const std::string& m, std::size_t at) { return 4 + (wordAt(m, at) + 3) / 4 * 4; }
std::string stringAt(const std::string& m, std::size_t at) {
  const std::uint32_t n = wordAt(m, at);
  // Length 0 is the wire's null string; it and a string that runs past the message both come back
  // empty. The n - 1 leaves out the NUL.
  return n == 0 || at + 4 + n > m.size() ? std::string() : m.substr(at + 4, n - 1);
}
std::string message(std::uint32_t object, std::uint32_t opcode, const std::string& args) {
  // A message without arguments and with opcode 1 has 8 << 16 | 1, that is 0x80001, as its second
  // word. The total size has to fit in 16 bits.
  return word(object) + word(static_cast<std::uint32_t>(8 + args.size()) << 16 | opcode) + args;
}

// What is there to read, with the descriptors that came with it; false at the end.
bool receive(int fd, std::string& bytes, std::vector<int>& fds) {
  char buffer[4096];
  // The control area is read through cmsghdr pointers and so needs that type's alignment. It has
  // room for 64 descriptors in one read.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
  iovec io{buffer, sizeof buffer};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n = 0;
  // Close-on-exec is set as the descriptors arrive; set later, it could miss a child that another
  // thread spawns in between.
  do n = recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len counts its own header, so that is taken off before dividing: three descriptors
    // leave 12 bytes, which gives 3.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int f = -1;
      std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
      fds.push_back(f);
    }
  }
  bytes.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// All of `bytes`, the descriptors going with the first of them (so never
// after the message that carries them), then closed here.
bool transmit(int fd, const std::string& bytes, std::vector<int>& fds) {
  std::size_t at = 0;
  bool ok = true;
  while (ok && at < bytes.size()) {
    iovec io{const_cast<char*>(bytes.data() + at), bytes.size() - at};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    std::vector<char> control;
    // Only the first successful send carries descriptors, since fds is cleared after it. If that
    // send took only part of the bytes, the next round sends the rest without them.
    if (!fds.empty()) {
      control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
      m.msg_control = control.data();
      m.msg_controllen = control.size();
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // If the other side has gone, MSG_NOSIGNAL turns the SIGPIPE that would end the test process
    // into a plain error.
    const ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
    // An interrupted call sent nothing, so it is repeated before the descriptors are closed.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    // A message in flight holds its own references to the files, so closing these numbers takes
    // nothing from the receiver. On failure they are closed as well, which leaves the caller with
    // none to release.
    for (int f : fds) close(f);
    fds.clear();
    if (ok) at += static_cast<std::size_t>(n);
  }
  return ok;
}

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The comparison keeps one byte free for the NUL that is copied along.
  if (path.size() >= sizeof a.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// The activation manager's name among the globals: none of weston's.
constexpr std::uint32_t kManagerName = 0xFFFF0001u;
constexpr const char* kManagerInterface = "xdg_activation_v1";

}  // namespace

// A proxy between programs and the compositor. It offers every program an activation manager,
// answers for that object itself, and passes other traffic through while following just enough of
// it to know which surfaces have a picture. Each activate request is noted in asked.
struct ActivationWatch::Impl {
  // One program's connection: a thread each way.
  struct Connection {
    Impl& watch;
    int client, server;
    std::mutex toClient;  // whole messages, from either thread
    // Guards the sets and the map below, which the two threads share: request() runs on the upward
    // one, forProgram() on the downward one.
    std::mutex state;
    // A wire message names its object only by number, and its opcode means something only for that
    // object's interface. These sets remember which number is which.
    std::set<std::uint32_t> registries, compositors, surfaces, managers, tokens;
    // The ids of the objects stood in for, which the compositor knows as
    // callbacks of a sync made of the request that created them; its
    // answers to the sync are not the program's.
    std::set<std::uint32_t> standIns;
    std::map<std::uint32_t, bool> attached;  // a surface's pending buffer: one, or none
    std::set<std::uint32_t> framed;          // committed with a buffer
    std::thread up, down;

    Connection(Impl& w, int c, int s) : watch(w), client(c), server(s) {}

    // Used by the upward thread for its own answers. It takes toClient so that they cannot land in
    // the middle of a message the downward thread is sending.
    void toProgram(const std::string& bytes) {
      std::vector<int> none;
      const std::lock_guard<std::mutex> lock(toClient);
      transmit(client, bytes, none);
    }

    // The compositor sees an object made where the program made one, or
    // the program's next new object would be one it does not expect.
    std::string standIn(std::uint32_t id) {
      // Noted before the sync is sent, so the compositor's answer cannot arrive before its id is
      // known.
      standIns.insert(id);
      return message(1, 0, word(id));  // wl_display.sync
    }

    // What goes on to the compositor for one request, and what goes back
    // to the program at once.
    std::string request(const std::string& m, std::string& back) {
      // The first word is the object and the low half of the second is the opcode; arguments start
      // at byte 8.
      const std::uint32_t object = wordAt(m, 0), opcode = wordAt(m, 4) & 0xFFFF;
      const std::lock_guard<std::mutex> lock(state);
      if (object == 1 && opcode == 1) {  // wl_display.get_registry(id)
        registries.insert(wordAt(m, 8));
        // A global event on the new registry that announces the manager as version 1. It goes out
        // before the request is passed on, so it comes ahead of the compositor's own globals,
        // which still follow because the request itself is forwarded.
        back += message(wordAt(m, 8), 0, word(kManagerName) + stringArg(kManagerInterface) + word(1));
        return m;
      }
      if (registries.count(object) && opcode == 0) {  // wl_registry.bind(name, interface, version, id)
        // For "wl_compositor" the string takes 4 + 16 = 20 bytes, so the version is at byte 32 and
        // the new id at 36.
        const std::size_t after = 12 + stringSize(m, 12);
        const std::uint32_t id = wordAt(m, after + 4);
        // The compositor never announced this name and would treat a bind to it as an error, so a
        // sync goes in its place.
        if (wordAt(m, 8) == kManagerName) {
          managers.insert(id);
          return standIn(id);
        }
        if (stringAt(m, 12) == "wl_compositor") compositors.insert(id);
        return m;
      }
      // There is no return here: the request still has to reach the compositor, through the last
      // line of the function.
      if (compositors.count(object) && opcode == 0) surfaces.insert(wordAt(m, 8));  // create_surface(id)
      if (surfaces.count(object)) {
        if (opcode == 0) {  // destroy
          surfaces.erase(object);
          attached.erase(object);
          framed.erase(object);
        } else if (opcode == 1) {  // attach(buffer, x, y)
          // A null buffer is object 0, and attaching it takes the picture away at the next commit.
          attached[object] = wordAt(m, 8) != 0;
        } else if (opcode == 6 && attached.count(object)) {  // commit
          // An attached buffer counts only once it is committed. A commit with no attach since the
          // last one leaves the surface as it was, so attached has an entry only between the two.
          if (attached[object]) framed.insert(object);
          else framed.erase(object);
          attached.erase(object);
        }
        return m;
      }
      if (managers.count(object)) {
        if (opcode == 2) {  // activate(token, surface)
          const std::string token = stringAt(m, 8);
          // The surface follows the token string: for the token "abc" the string fills bytes 8 to
          // 15 and the surface is at 16. shown tells whether that surface had a committed buffer
          // when the request was made.
          const bool shown = framed.count(wordAt(m, 8 + stringSize(m, 8))) != 0;
          // Taken while state is held. Code that holds watch.mutex must therefore not go on to
          // take a connection's state, or the two could wait for each other.
          const std::lock_guard<std::mutex> noted(watch.mutex);
          watch.asked.push_back(Asked{token, shown});
        } else if (opcode == 1) {  // get_activation_token(id)
          tokens.insert(wordAt(m, 8));
          return standIn(wordAt(m, 8));
        } else if (opcode == 0) {  // destroy: the id is the program's again
          managers.erase(object);
          back += message(1, 1, word(object));  // wl_display.delete_id
        }
        // Nothing goes on to the compositor, for which this object is a callback and not a
        // manager.
        return {};
      }
      if (tokens.count(object)) {
        if (opcode == 4) {  // destroy
          tokens.erase(object);
          back += message(1, 1, word(object));
        }
        return {};
      }
      return m;
    }

    bool forProgram(const std::string& m) {
      const std::uint32_t object = wordAt(m, 0), opcode = wordAt(m, 4) & 0xFFFF;
      const std::lock_guard<std::mutex> lock(state);
      if (standIns.count(object)) return false;  // the sync's done
      if (object == 1 && opcode == 1 && standIns.erase(wordAt(m, 8))) return false;  // its delete_id
      return true;
    }

    // Whole messages from `from`, each passed through `pass` (what goes
    // on, and what goes back at once), on to `to`.
    template <class Pass>
    void relay(int from, int to, std::mutex* guard, Pass pass) {
      // Bytes left over from the last read. The socket is a stream, so one read may bring several
      // messages or only part of one, and an unfinished tail waits here for the rest.
      std::string pending;
      std::vector<int> fds;
      bool ok = true;
      while (ok && receive(from, pending, fds)) {
        std::string out;
        std::size_t at = 0;
        while (pending.size() - at >= 8) {
          const std::size_t size = wordAt(pending, at + 4) >> 16;
          // Eight is the header alone. A size of 0 would leave at where it is and keep the loop
          // going for ever, so a size the wire does not allow ends the connection.
          if (size < 8 || size % 4 != 0) {
            ok = false;
            break;
          }
          if (pending.size() - at < size) break;
          std::string back;
          out += pass(pending.substr(at, size), back);
          if (!back.empty()) toProgram(back);
          at += size;
        }
        pending.erase(0, at);
        // If no whole message goes on, received descriptors stay in fds and leave with the next
        // bytes that do.
        if (ok && !out.empty()) {
          std::unique_lock<std::mutex> lock;
          if (guard) lock = std::unique_lock<std::mutex>(*guard);
          ok = transmit(to, out, fds);
        }
      }
      for (int f : fds) close(f);
      // Shutting both sockets wakes the other direction's thread from its read, so that the two
      // end together, and each side sees the connection close.
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    }

    void start() {
      // Both threads capture this, so a Connection has to stay at one address. The list holds
      // pointers for that reason and may grow freely.
      up = std::thread([this] {
        relay(client, server, nullptr, [this](const std::string& m, std::string& back) { return request(m, back); });
      });
      down = std::thread([this] {
        // This direction needs the guard because the upward thread writes to the program too. The
        // compositor's socket has one writer, so the other relay passes none.
        relay(server, client, &toClient,
              [this](const std::string& m, std::string&) { return forProgram(m) ? m : std::string(); });
      });
    }

    ~Connection() {
      // The shutdown wakes the threads and the join waits for them. Only then are the numbers
      // closed, since a closed number could be given to another file while a thread still used it.
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
      if (up.joinable()) up.join();
      if (down.joinable()) down.join();
      close(client);
      close(server);
    }
  };

  std::string path, compositor;
  int listener = -1;
  std::atomic<bool> stop{false};
  // Guards asked, which every connection adds to, and the growth of connections.
  std::mutex mutex;
  std::vector<Asked> asked;
  std::vector<std::unique_ptr<Connection>> connections;
  std::thread acceptor;

  // Pairs each program that connects with a connection of its own to the compositor. If the
  // compositor cannot be reached, only that program is turned away. The 100 ms poll is there so
  // that stop is noticed.
  void acceptLoop() {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un a = socketAddress(compositor);
      if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        if (server >= 0) close(server);
        continue;
      }
      auto c = std::make_unique<Connection>(*this, client, server);
      c->start();
      const std::lock_guard<std::mutex> lock(mutex);
      connections.push_back(std::move(c));
    }
  }
};

ActivationWatch::ActivationWatch(const std::string& runtimeDir, const std::string& compositor,
                                 const std::string& socketName)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = runtimeDir + "/" + socketName;
  impl_->compositor = runtimeDir + "/" + compositor;
  const sockaddr_un a = socketAddress(impl_->path);
  impl_->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is already listening when the constructor returns, so a program may be started
  // right after it, even before the thread first polls.
  if (impl_->listener < 0 || bind(impl_->listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      listen(impl_->listener, 4) != 0) {
    // Taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (impl_->listener >= 0) close(impl_->listener);
    throw std::runtime_error("cannot listen on " + impl_->path + ": " + why);
  }
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

ActivationWatch::~ActivationWatch() {
  impl_->stop = true;
  // With the acceptor finished no connection can be added, so the list can be cleared without the
  // lock. Clearing it joins each connection's threads, which still use asked and its mutex until
  // then.
  impl_->acceptor.join();
  impl_->connections.clear();
  close(impl_->listener);
  unlink(impl_->path.c_str());
}

std::vector<ActivationWatch::Asked> ActivationWatch::asked() {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->asked;
}

// --- screenshots

Shot readXwd(const std::string& bytes) {
  // xwd writes its numbers most significant byte first.
  auto number = [&](std::size_t at, std::size_t size) -> std::uint32_t {
    if (bytes.size() < at + size) throw std::runtime_error("xwd: the header breaks off");
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < size; ++k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + k]);
    return v;
  };
  auto word = [&](std::size_t i) { return number(4 * i, 4); };
  // The header's words, in xwd's own order.
  const std::uint32_t headerSize = word(0), version = word(1), format = word(2), width = word(4),
                      height = word(5), byteOrder = word(7), bitsPerPixel = word(11),
                      bytesPerLine = word(12), visualClass = word(13), redMask = word(14),
                      greenMask = word(15), blueMask = word(16), colours = word(19);
  constexpr std::uint32_t kZPixmap = 2, kStaticColor = 2, kPseudoColor = 3, kTrueColor = 4, kDirectColor = 5;
  const bool mapped = visualClass == kStaticColor || visualClass == kPseudoColor;
  if (version != 7 || format != kZPixmap ||
      (visualClass != kTrueColor && visualClass != kDirectColor && !mapped) ||
      (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16 && bitsPerPixel != 8))
    throw std::runtime_error("xwd: a kind of picture this reader does not know");
  // The colour map's entries of 12 bytes lie between header and pixels: a header of 107 bytes with
  // 256 colours puts the pixels at 107 + 3072 = 3179.
  const std::size_t data = std::size_t{headerSize} + 12u * colours;
  if (bytes.size() < data + std::size_t{bytesPerLine} * height)
    throw std::runtime_error("xwd: the pixels break off");

  // A channel's 8-bit intensity. TrueColor scales the field; DirectColor
  // looks each field up in the colour map that xwd writes after the header.
  struct Channel {
    std::uint32_t mask;
    int shift;
    std::vector<std::uint32_t> lookup;
  };
  // Tabulates the 8-bit intensity of every value the channel's field can hold. For the mask 0xF800
  // the shift is 11 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131. On DirectColor the
  // colour map's entries then replace these. An empty mask leaves a single entry of 0.
  auto makeChannel = [&](std::uint32_t mask, std::size_t offset) {
    Channel c{mask, mask ? __builtin_ctz(mask) : 0, {}};
    const std::uint32_t max = mask >> c.shift;
    c.lookup.resize(std::size_t{max} + 1);
    for (std::uint32_t i = 0; i <= max; ++i) c.lookup[i] = max ? i * 255u / max : 0;
    if (visualClass == kDirectColor) {
      for (std::size_t e = 0; e < colours; ++e) {
        const std::size_t entry = headerSize + 12 * e;  // pixel, red, green, blue, flags
        const std::uint32_t pixel = number(entry, 4);
        const std::uint32_t index = (pixel & mask) >> c.shift;
        // Colour map intensities have 16 bits, and the upper byte is the one kept.
        if (index <= max) c.lookup[index] = number(entry + offset, 2) >> 8;
      }
    }
    return c;
  };
  const Channel red = makeChannel(redMask, 4), green = makeChannel(greenMask, 6),
                blue = makeChannel(blueMask, 8);
  auto channel = [](std::uint32_t value, const Channel& c) {
    return c.lookup[(value & c.mask) >> c.shift];
  };
  // A colour-mapped pixel is an index into the colour map xwd writes.
  std::vector<std::uint32_t> map(mapped ? std::size_t{1} << std::min<std::uint32_t>(bitsPerPixel, 16) : 0, 0);
  // Each entry is stored by the pixel value it names, not by its place in the list; values beyond
  // the table are left out.
  for (std::size_t e = 0; mapped && e < colours; ++e) {
    const std::size_t entry = headerSize + 12 * e;
    const std::uint32_t pixel = number(entry, 4);
    if (pixel < map.size())
      map[pixel] = (number(entry + 4, 2) >> 8) << 16 | (number(entry + 6, 2) >> 8) << 8 | number(entry + 8, 2) >> 8;
  }
  Shot shot;
  // The depth of each channel, in the form inBits takes: masks 0xF800, 0x07E0 and 0x001F give 5, 6
  // and 5.
  shot.bits[0] = mapped ? 8 : __builtin_popcount(redMask);
  shot.bits[1] = mapped ? 8 : __builtin_popcount(greenMask);
  shot.bits[2] = mapped ? 8 : __builtin_popcount(blueMask);
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(std::size_t{width} * height);
  const std::size_t step = bitsPerPixel / 8;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const std::uint8_t*>(bytes.data() + data + y * bytesPerLine + x * step);
      std::uint32_t v = 0;
      // Puts the most significant byte in first. With byteOrder 0 the bytes 33 22 11 00 are taken
      // from the last to the first and give 0x00112233.
      for (std::size_t k = 0; k < step; ++k) {
        const std::size_t at = byteOrder == 0 ? step - 1 - k : k;  // 0: least significant byte first
        v = v << 8 | p[at];
      }
      // An index that the colour map does not cover comes out black.
      shot.pixels[y * width + x] = mapped ? (v < map.size() ? map[v] : 0)
                                          : channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
    }
  }
  return shot;
}

// Gives the frame as a screen with fewer bits per channel would show it, so that it can be
// compared exactly. It drops the low bits and scales back up with the same rounding as readXwd:
// 200 in 5 bits is 25, then 25 * 255 / 31 = 205. A depth must be at least 1, since 0 would divide
// by zero.
std::unique_ptr<Frame> inBits(const Frame& frame, const int (&bits)[3]) {
  auto out = std::make_unique<Frame>();
  auto channel = [](std::uint32_t v, int n) {
    if (n >= 8) return v;
    const std::uint32_t max = (1u << n) - 1;
    return (v >> (8 - n)) * 255u / max;
  };
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint32_t p = frame[i];
    (*out)[i] = channel(p >> 16 & 0xFF, bits[0]) << 16 | channel(p >> 8 & 0xFF, bits[1]) << 8 |
                channel(p & 0xFF, bits[2]);
  }
  return out;
}

// Undoes a whole-number enlargement: finds the largest scale that fits, takes the frame to be
// centred, and reads one colour from each square. Every other pixel is checked against its
// square's corner or against black, and fault tells of any that differ.
Seen frameOf(const Shot& shot) {
  using screen::kHeight;
  using screen::kWidth;
  Seen seen;
  seen.frame = std::make_unique<Frame>();
  // Black from the start, so that a caller can save the frame even when the window is too small to
  // read.
  seen.frame->fill(0);
  const int scale = std::min(shot.width / kWidth, shot.height / kHeight);
  seen.scale = scale;
  if (scale < 1) {
    seen.fault = "the window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                 ", smaller than the frame";
    return seen;
  }
  // An odd remainder goes to the right or bottom: 5 spare columns give 2 on the left and 3 on the
  // right.
  const int left = (shot.width - kWidth * scale) / 2, top = (shot.height - kHeight * scale) / 2;
  auto at = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y) * shot.width + x]; };
  long broken = 0;
  std::string first;
  // Counts every misplaced pixel but describes only the first, to keep the report short.
  auto note = [&](int x, int y, const char* what) {
    if (broken++ == 0)
      first =
          std::string(what) + " at window pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
  };
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int fx = (x - left) / scale, fy = (y - top) / scale;
      // The tests on left and top are needed because division rounds towards zero: with left 4 and
      // scale 3, column 3 gives -1 / 3 = 0 and would pass for frame column 0.
      const bool inside = x >= left && y >= top && fx < kWidth && fy < kHeight;
      if (!inside) {
        if (at(x, y) != 0) note(x, y, "a bar that is not black");
        continue;
      }
      std::uint32_t& pixel = (*seen.frame)[static_cast<std::size_t>(fy) * kWidth + fx];
      const int cornerX = left + fx * scale, cornerY = top + fy * scale;
      if (x == cornerX && y == cornerY)
        pixel = at(x, y);
      else if (at(x, y) != at(cornerX, cornerY))
        note(x, y, "a frame pixel that is not one square colour");
    }
  }
  if (broken > 0)
    seen.fault = std::to_string(broken) + " window pixels out of place, the first " + first;
  return seen;
}

// An empty result means equal. Otherwise it counts the differing pixels and describes the first in
// row order, its index turned back into column and row.
std::string difference(const Frame& got, const Frame& want) {
  long count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (count++ == 0) first = i;
  }
  if (count == 0) return {};
  char colours[64];
  std::snprintf(colours, sizeof colours, "shows %06X, wants %06X", got[first], want[first]);
  return std::to_string(count) + " frame pixels differ; the first, (" +
         std::to_string(first % screen::kWidth) + "," + std::to_string(first / screen::kWidth) + "), " +
         colours;
}

Placed placePicture(const Shot& shot, const Frame& want) {
  using screen::kHeight;
  using screen::kWidth;
  if (shot.width < 1 || shot.height < 1) return {{}, "an empty window"};
  // The largest box of the frame's shape: at least the frame's size, in
  // steps of 8 x 5 pixels; smaller, to a pixel either way of rounding. And
  // its place to a pixel either way of halving.
  const bool fullWidth = static_cast<long>(shot.width) * kHeight <= static_cast<long>(shot.height) * kWidth;
  // A 1000 x 700 window has room for min(125, 140) = 125 steps, a box of 1000 x 625. That is used
  // if it is at least as wide as the frame; otherwise the box follows the window's tighter side.
  const int steps = std::min(shot.width / 8, shot.height / 5);
  const bool stepped = steps * 8 >= kWidth;
  const int w0 = stepped ? steps * 8
                 : fullWidth ? shot.width : static_cast<int>(static_cast<long>(shot.height) * kWidth / kHeight);
  const int h0 = stepped ? steps * 5
                 : fullWidth ? static_cast<int>(static_cast<long>(shot.width) * kHeight / kWidth) : shot.height;
  const int whole = std::min(shot.width / kWidth, shot.height / kHeight);
  // A whole-number scale that fills at least nine tenths of the box's width is held to the strict
  // square-by-square check. For a box 1000 wide, 900 is enough and 899 is not.
  if (whole >= 1 && 10L * whole * kWidth >= 9L * w0) {
    const Seen seen = frameOf(shot);
    const screen::Rect at{(shot.width - kWidth * whole) / 2, (shot.height - kHeight * whole) / 2, kWidth * whole,
                          kHeight * whole};
    return {at, seen.fault.empty() ? difference(*seen.frame, want) : seen.fault};
  }
  // Larger than the frame: a blend of what it covers, exact where it covers
  // one; smaller: one of the colours it covers.
  const bool larger = whole >= 1;
  auto at = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y) * shot.width + x]; };
  // Checks every window pixel against one assumed place and size, and returns the first fault, or
  // nothing if all agree.
  auto tryPlace = [&](int left, int top, int w, int h) -> std::string {
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const int u = x - left, v = y - top;
        const std::string where = " at window pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        if (u < 0 || v < 0 || u >= w || v >= h) {
          if (at(x, y) != 0) return "a bar that is not black" + where;
          continue;
        }
        // The frame pixels this window pixel covers.
        const int fx0 = u * kWidth / w, fx1 = std::min(kWidth, std::max(fx0 + 1, ((u + 1) * kWidth + w - 1) / w));
        // The start is rounded down and the end up, so rows covered only in part are included. If
        // 5 frame rows filled 8 window rows, window row 1 would reach from 0.625 to 1.25 and cover
        // rows 0 and 1. There is at least one row, and none past the frame's edge.
        const int fy0 = v * kHeight / h, fy1 = std::min(kHeight, std::max(fy0 + 1, ((v + 1) * kHeight + h - 1) / h));
        const std::uint32_t got = at(x, y);
        bool found = false;
        // Started the wrong way round, so that the first pixel covered sets both bounds.
        std::uint32_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int fy = fy0; fy < fy1; ++fy)
          for (int fx = fx0; fx < fx1; ++fx) {
            const std::uint32_t p = want[static_cast<std::size_t>(fy) * kWidth + fx];
            found = found || p == got;
            for (int c = 0; c < 3; ++c) {
              low[c] = std::min(low[c], p >> (16 - 8 * c) & 0xFF);
              high[c] = std::max(high[c], p >> (16 - 8 * c) & 0xFF);
            }
          }
        bool between = true;
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t g = got >> (16 - 8 * c) & 0xFF;
          between = between && g >= low[c] && g <= high[c];
        }
        const bool one = fx1 - fx0 == 1 && fy1 - fy0 == 1;
        // Enlarged, a pixel inside one frame pixel has to match it exactly, and one across several
        // has to lie between their extremes in each channel. Shrunk, it has to equal one of the
        // colours it covers.
        if (larger ? (one ? !found : !between) : !found) {
          char colour[16];
          std::snprintf(colour, sizeof colour, "%06X", got);
          return std::string("colour ") + colour + where +
                 (larger ? (one ? " is not its frame pixel (" : " is not between frame pixels (")
                         : " is none of frame pixels (") +
                 std::to_string(fx0) + ".." + std::to_string(fx1 - 1) + "," + std::to_string(fy0) + ".." +
                 std::to_string(fy1 - 1) + ")";
        }
      }
    return {};
  };
  std::string fault;
  // Up to 16 candidates, and the first that fits is returned. dx and dy matter only when the space
  // left over is odd: 5 gives 2 or 3, while 4 gives 2 both times. If none fits, the report quotes
  // the first candidate's fault.
  for (int w : {w0, w0 - 1})
    for (int h : {h0, h0 - 1})
      for (int dx : {0, 1})
        for (int dy : {0, 1}) {
          if (w < 1 || h < 1) continue;
          const screen::Rect place{(shot.width - w + dx) / 2, (shot.height - h + dy) / 2, w, h};
          const std::string f = tryPlace(place.x, place.y, w, h);
          if (f.empty()) return {place, f};
          if (fault.empty()) fault = f;
        }
  return {{}, std::string("not the frame ") + (larger ? "scaled" : "shrunk") + " to " + std::to_string(w0) + "x" +
                  std::to_string(h0) + " in the " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                  " window: " + fault};
}

std::string pictureFault(const Shot& shot, const Frame& want) { return placePicture(shot, want).fault; }

// Checks that thin vertical lines keep their weight when scaled. A line one frame pixel wide
// should add up to as much ink as the scale, however it is spread over window pixels. The place at
// comes from placePicture. lines counts the rows sampled, and if it is 0 the empty result says
// only that nothing was measured.
std::string lineInkFault(const Shot& shot, const Frame& want, const screen::Rect& at, int& lines) {
  using screen::kHeight;
  using screen::kWidth;
  auto frame = [&](int x, int y) { return want[static_cast<std::size_t>(y) * kWidth + x]; };
  auto channel = [](std::uint32_t p, int c) { return static_cast<int>(p >> (16 - 8 * c) & 0xFF); };
  const double scale = static_cast<double>(at.w) / kWidth;
  lines = 0;
  std::string fault;
  double least = 1e9, most = 0;
  // The line test looks two rows up and down and one column to each side, so these margins keep it
  // inside the frame.
  for (int fy = 2; fy < kHeight - 2; ++fy) {
    // A window row wholly inside frame row fy.
    const int v = static_cast<int>((static_cast<long>(fy) * at.h + kHeight - 1) / kHeight);
    // At 8 window rows for 5 frame rows, frame row 1 spans 1.6 to 3.2 and holds window row 2
    // whole. Row 2 spans 3.2 to 4.8, and window row 4 would end at 5, so it is passed over.
    if (static_cast<long>(v + 1) * kHeight > static_cast<long>(fy + 1) * at.h) continue;
    for (int fx = 1; fx < kWidth - 1; ++fx) {
      // A line one frame pixel wide, five rows long, on an even ground.
      const std::uint32_t ink = frame(fx, fy), ground = frame(fx - 1, fy);
      bool line = ink != ground && frame(fx + 1, fy) == ground;
      for (int k = -2; line && k <= 2; ++k)
        line = frame(fx, fy + k) == ink && frame(fx - 1, fy + k) == ground && frame(fx + 1, fy + k) == ground;
      if (!line) continue;
      // Its strongest channel, summed over the window pixels it reaches.
      int c = 0;
      // The channel with the widest gap between ink and ground gives the largest divisor below,
      // and so the least rounding error.
      for (int k = 1; k < 3; ++k)
        if (std::abs(channel(ink, k) - channel(ground, k)) > std::abs(channel(ink, c) - channel(ground, c))) c = k;
      const int u0 = static_cast<int>(static_cast<long>(fx) * at.w / kWidth);
      const int u1 = static_cast<int>((static_cast<long>(fx + 1) * at.w + kWidth - 1) / kWidth);
      // Each window pixel adds the share of the way it has gone from ground to ink. At scale 1.6
      // frame column 3 spans 4.8 to 6.4, so pixels 4, 5 and 6 should add 0.2, 1 and 0.4, which is
      // 1.6.
      double sum = 0;
      for (int u = u0; u < u1; ++u)
        sum += static_cast<double>(channel(shot.pixels[static_cast<std::size_t>(at.y + v) * shot.width + at.x + u], c) -
                                   channel(ground, c)) /
               (channel(ink, c) - channel(ground, c));
      ++lines;
      least = std::min(least, sum);
      most = std::max(most, sum);
      // Keeps the first line that is off by more than a twentieth of a window pixel. The scan goes
      // on, so that the range added at the end covers every sample.
      if (fault.empty() && std::abs(sum - scale) > 0.05) {
        char text[160];
        std::snprintf(text, sizeof text, "the line at frame pixel (%d,%d) carries %.2f window pixels of ink, not %.2f",
                      fx, fy, sum, scale);
        fault = text;
      }
    }
  }
  if (!fault.empty()) {
    char range[96];
    std::snprintf(range, sizeof range, " (%d lines, from %.2f to %.2f)", lines, least, most);
    fault += range;
  }
  return fault;
}

std::unique_ptr<Frame> render(const screen::Console& console) {
  auto frame = std::make_unique<Frame>();
  console.render(*frame);
  return frame;
}

// Returns text for a failure message: the file's path, or why it was not written. It does not
// throw on a failed write, so the test's own fault is still reported.
std::string keepPicture(const Frame& frame, const std::string& name) {
  const std::string path = (std::filesystem::current_path() / ("window-" + name + ".png")).string();
  std::string error;
  if (!screen::writePng(frame, path, error)) return "(not written: " + error + ")";
  return path;
}

std::string keepShot(const Shot& shot, const std::string& name) {
  const std::string path = (std::filesystem::current_path() / ("window-" + name + ".png")).string();
  std::vector<std::uint32_t> argb(shot.pixels);
  // readXwd leaves the top byte at 0, which would be fully transparent when read as alpha, so it
  // is filled in a copy.
  for (std::uint32_t& p : argb) p |= 0xFF000000u;
  std::string error;
  if (!screen::writePng(argb.data(), shot.width, shot.height, path, error)) return "(not written: " + error + ")";
  return path;
}

// --- the program

Child::Options lessonEnv(Child::Options env) {
  // Under AddressSanitizer, leak reports at exit would come from the
  // libraries beneath the window (D-Bus, and the X libraries SDL unloads),
  // not from the program; every memory access is still checked.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and this one goes last, where it overrides an earlier setting of
  // the same name: "a=1" becomes "a=1:detect_leaks=0".
  env.setEnv.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                       "detect_leaks=0");
  return env;
}

// Starts the program and returns once its window is visible and focused. It gives up if the
// program ends first or if 30 seconds pass. The other methods rely on window_ being set here.
LessonWindow::LessonWindow(const XServer& x, const std::vector<std::string>& setEnv) : x_(x) {
  Child::Options env = lessonEnv(x.env());
  env.setEnv.insert(env.setEnv.end(), setEnv.begin(), setEnv.end());
  child_ = std::make_unique<Child>(std::vector<std::string>{LESSON_BINARY}, env);
  const auto deadline = Clock::now() + 30s;
  for (;;) {
    // xdotool's search ends in failure while nothing matches.
    Child search({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child_->pid())},
                 x.env());
    // Run as a Child because runTool would throw on the failure that is normal here until the
    // window shows.
    const std::optional<Exit> done = search.wait(10s);
    if (done && !done->signalled && done->code == 0) {
      // stoul stops at the first newline, so if several windows match, the first listed is used.
      window_ = std::stoul(search.out());
      break;
    }
    if (const std::optional<Exit> ended = child_->wait(0ms))
      throw std::runtime_error("the program ended before its window showed (" + ended->describe() +
                               "): " + child_->err());
    if (Clock::now() >= deadline) throw std::runtime_error("no window showed within 30 s");
    std::this_thread::sleep_for(50ms);
  }
  // key() and type() name no window, so their input goes to whichever one has the focus.
  runTool({"xdotool", "windowfocus", std::to_string(window_)}, x.env());
}

void LessonWindow::key(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "40"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  runTool(argv, x_.env());
}

void LessonWindow::type(const std::string& text) {
  runTool({"xdotool", "type", "--delay", "40", text}, x_.env());
}

Shot LessonWindow::shot() {
  return readXwd(runTool({"xwd", "-id", std::to_string(window_), "-silent"}, x_.env()));
}

Shot LessonWindow::screenShot() { return readXwd(runTool({"xwd", "-root", "-silent"}, x_.env())); }

// Takes screenshots until one is accepted, with at least one look even for a zero timeout. accept
// sees only pictures that frameOf found no fault in, so one caught half drawn counts as not there
// yet. lastSeen is written only on failure, together with a saved copy of the last frame, and the
// wait ends early if the program does.
bool LessonWindow::waitFor(const std::function<bool(const Shot&, const Frame&)>& accept, Ms timeout,
                           std::string& lastSeen, const std::string& pictureName) {
  const auto deadline = Clock::now() + timeout;
  Seen last;
  std::string ended;
  do {
    const Shot s = shot();
    Seen seen = frameOf(s);
    if (seen.fault.empty() && accept(s, *seen.frame)) return true;
    last = std::move(seen);
    if (const std::optional<Exit> e = child_->wait(0ms)) {
      ended = "; the program ended (" + e->describe() + "): " + child_->err();
      break;
    }
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < deadline);
  lastSeen = (last.fault.empty() ? "a clean frame at scale " + std::to_string(last.scale) : last.fault) +
             "; its picture: " + keepPicture(*last.frame, pictureName) + ended;
  return false;
}

bool LessonWindow::waitForFrame(const Frame& want, Ms timeout, std::string& lastSeen,
                                const std::string& pictureName) {
  // Holds the latest comparison that was made. It stays empty if no screenshot gave a faultless
  // frame, and then lastSeen has waitFor's fault alone.
  std::string diff;
  const bool seen =
      waitFor([&](const Shot&, const Frame& got) { return (diff = difference(got, want)).empty(); },
              timeout, lastSeen, pictureName);
  if (!seen && !diff.empty()) lastSeen = diff + "; " + lastSeen;
  return seen;
}

// The counterpart of waitFor for windows where the picture need not be at a whole-number scale.
// accept is asked only once the picture is right, and may judge the rest of the window. lastSeen
// is rewritten after every look that fails, so it may hold text even when the wait succeeds.
bool LessonWindow::waitForPicture(const Frame& want, const std::function<bool(const Shot&)>& accept,
                                  Ms timeout, std::string& lastSeen) {
  const auto deadline = Clock::now() + timeout;
  do {
    const Shot s = shot();
    const std::string fault = pictureFault(s, want);
    if (fault.empty() && accept(s)) return true;
    lastSeen = "a " + std::to_string(s.width) + "x" + std::to_string(s.height) + " window: " +
               (fault.empty() ? std::string("the picture is right, the rest is not") : fault);
    if (const std::optional<Exit> e = child_->wait(0ms)) {
      lastSeen += "; the program ended (" + e->describe() + "): " + child_->err();
      return false;
    }
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < deadline);
  return false;
}

screen::Rect LessonWindow::geometry() {
  const std::string info = runTool({"xwininfo", "-id", std::to_string(window_)}, x_.env());
  // Finds the number after a label in xwininfo's report; stoi skips the spaces before it and stops
  // at the line's end.
  auto number = [&](const std::string& label) {
    const std::size_t at = info.find(label);
    if (at == std::string::npos) throw std::runtime_error("xwininfo says no " + label + ": " + info);
    return std::stoi(info.substr(at + label.size()));
  };
  return screen::Rect{number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                     number("Height:")};
}

platform::window::Decorations LessonWindow::decorations() {
  const std::string line =
      runTool({"xprop", "-id", std::to_string(window_), "-notype", "_NET_FRAME_EXTENTS"}, x_.env());
  // "_NET_FRAME_EXTENTS = 1, 1, 20, 5", or "not found" without a manager.
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {};
  int sides[4] = {0, 0, 0, 0};
  // All four sides have to be read; a partly understood answer throws and does not pass for a
  // thinner border.
  if (std::sscanf(line.c_str() + equals + 1, "%d, %d, %d, %d", &sides[0], &sides[1], &sides[2], &sides[3]) != 4)
    throw std::runtime_error("xprop: " + line);
  return platform::window::Decorations{sides[0], sides[1], sides[2], sides[3]};
}

screen::Rect LessonWindow::frame() {
  Display* display = XOpenDisplay(x_.display().c_str());
  if (!display) throw std::runtime_error("cannot reach " + x_.display());
  // The window's ancestor just below the root.
  Window top = window_, root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // A window manager usually puts a window inside a frame of its own, perhaps several deep, so
  // this climbs until the parent is the root. Xlib allocates the list of children on each call,
  // and it is not needed here.
  while (XQueryTree(display, top, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  const bool known = XGetGeometry(display, top, &root, &x, &y, &w, &h, &border, &depth) != 0;
  XCloseDisplay(display);
  if (!known) throw std::runtime_error("the window is gone");
  // The position is the border's corner; the size leaves the border out.
  return screen::Rect{x, y, static_cast<int>(w + 2 * border), static_cast<int>(h + 2 * border)};
}

namespace {

// A client message of `type` about `window`, its data filled in by `data`:
// to the window itself, or to the root, where the window manager hears it.
void sendClientMessage(const std::string& display_name, Window window, const char* type, bool toRoot,
                       const std::function<void(Display*, long*)>& data) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) throw std::runtime_error("cannot reach " + display_name);
  XEvent event{};
  event.xclient.type = ClientMessage;
  // Names the window the message is about, even when it is sent to the root; the manager learns
  // from this which one to act on.
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  // Run with the connection open, so that the callback can look up atoms on it.
  data(display, event.xclient.data.l);
  if (toRoot) {
    // On the root the event goes to whoever selected these masks, which the window manager has.
    // With no mask, as in the other branch, it goes to the client that created the window.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  } else {
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XFlush(display);
  XCloseDisplay(display);
}

long atom(Display* display, const char* name) { return static_cast<long>(XInternAtom(display, name, False)); }

}  // namespace

// Sends what a manager sends when the close button is pressed. It is a request: the program
// decides what to do, and nothing here waits for it.
void LessonWindow::askToClose() {
  sendClientMessage(x_.display(), window_, "WM_PROTOCOLS", false, [](Display* d, long* l) {
    l[0] = atom(d, "WM_DELETE_WINDOW");
    l[1] = CurrentTime;
  });
}

// The manager makes the change, so the message goes to the root, with both directions in one
// message. Nothing waits for the new size; a caller has to look for it.
void LessonWindow::maximise() {
  sendClientMessage(x_.display(), window_, "_NET_WM_STATE", true, [](Display* d, long* l) {
    l[0] = 1;  // add
    l[1] = atom(d, "_NET_WM_STATE_MAXIMIZED_VERT");
    l[2] = atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
    l[3] = 1;  // from an application
  });
}

std::string LessonWindow::title() {
  Child::Options env = x_.env();
  env.setEnv.push_back("LC_ALL=C.UTF-8");  // so that xprop prints the title as it is
  const std::string line =
      runTool({"xprop", "-id", std::to_string(window_), "-notype", "_NET_WM_NAME"}, env);
  // The title lies between the first and the last quote, so quotes within it do not cut it short.
  const std::size_t open = line.find('"'), close = line.rfind('"');
  // If there is no quote, or only one, the result is a note in brackets with xprop's answer, which
  // a failed comparison will then show.
  if (open == std::string::npos || close <= open) return "(no title: " + line + ")";
  return line.substr(open + 1, close - open - 1);
}

}  // namespace testing_window
