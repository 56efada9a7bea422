// The demos under faults from outside: effect files that are not files, hostile X clients,
// signals, closing while minimised, a thousand resizes, minimising and restoring, the X
// server going away, a screen smaller than their windows, and no display at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include "hostile_sources.h"
#include "reliability_fixture.h"
#include "spawn.h"

#include <X11/Xlib.h>  // after the harness: Xlib's macros stay out of its declarations

namespace {

class Faults : public ReliabilityRun {
 protected:
  // Starts spin_demo from the directory that holds the built effect.fx and waits until it
  // draws.
  void StartDrawing(bool countFrames = false) {
    ASSERT_NO_FATAL_FAILURE(Launch(kSpinDemo, DEMOS_BIN_DIR, countFrames));
    window = server->WaitForWindow(kSpinDemo.title);
    ASSERT_NE(window, 0u) << "no window; the program " << program->WaitForExit(e2e::Millis{0}).Describe();
    ASSERT_TRUE(WaitUntilDrawing(window)) << "the demo shows no frames";
  }

  void ExpectExitZero() {
    e2e::Ending ending = program->WaitForExit();
    EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
  }

  // The ways a user asks a running program to stop: the two signals, and the close box of
  // its window.
  enum class StopRequest { kSigint, kSigterm, kCloseBox };
  static constexpr StopRequest kStopRequests[] = {StopRequest::kSigint, StopRequest::kSigterm,
                                                  StopRequest::kCloseBox};
  static const char* Describe(StopRequest request) {
    switch (request) {
      case StopRequest::kSigint: return "SIGINT";
      case StopRequest::kSigterm: return "SIGTERM";
      case StopRequest::kCloseBox: return "the close box";
    }
    return "?";
  }
  void Send(StopRequest request) {
    switch (request) {
      case StopRequest::kSigint: program->Signal(SIGINT); break;
      case StopRequest::kSigterm: program->Signal(SIGTERM); break;
      case StopRequest::kCloseBox: EXPECT_TRUE(server->Close(window)); break;
    }
  }

  e2e::WindowId window = 0;
};

// ---- Effect files that are not files ----

// What stands where effect.fx should be. A reader that waited for the end of either would
// wait forever: nobody writes to the FIFO, and its writer, when it has one, never closes.
struct NotAFile {
  const char* proves;
  bool writerStaysOpen;  // the test holds the FIFO open for writing throughout
};

const NotAFile kNotAFile[] = {
    {"a FIFO without a writer", false},
    {"a FIFO whose writer stays open and writes nothing", true},
};

TEST_F(Faults, AnEffectFileThatIsNotARegularFileNeverBlocks) {
  for (const NotAFile& file : kNotAFile) {
    SCOPED_TRACE(file.proves);
    const fs::path directory = *scratch / "fifo";
    fs::remove_all(directory);
    fs::create_directory(directory);
    const fs::path fifo = directory / "effect.fx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_RDWR never waits for the other end, and keeps a writer on the FIFO while it is open.
    const int writer = file.writerStaysOpen ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    if (file.writerStaysOpen) {
      ASSERT_GE(writer, 0);
    }

    // The demo finds nothing it can compile and ends quietly, as without effect.fx.
    ASSERT_NO_FATAL_FAILURE(Launch(kStillDemo, directory, /*countFrames=*/false));
    ExpectExitZero();
    program.reset();

    // The checker says what the file is and fails.
    const fs::path report = directory / "report";
    std::string error;
    program = server->Launch({"/bin/sh", {"-c", std::string("exec \"") + EFFECT_CHECK_PATH + "\" effect.fx > report"},
                              directory.string(), {}}, &error);
    ASSERT_TRUE(program) << error;
    const e2e::Ending ending = program->WaitForExit();
    EXPECT_TRUE(ending.ExitedWith(1)) << ending.Describe();
    EXPECT_EQ(e2e::ReadFile(report), "effect.fx: error: not a regular file\n");
    program.reset();
    if (writer >= 0) close(writer);
  }
}

// ---- Hostile X clients ----

// What another client can do to a demo's window, and how the demo must come out of it: a
// window that stays gets the same picture on, then closes with 0; a destroyed window ends
// the demo with 0 as the platform's destroy sequence does; a killed connection ends it at
// once with the code the README gives for a lost display.
constexpr int kDisplayLostExit = 1;

// A window id that is certainly dead: made and destroyed by the test.
::Window DeadWindow(Display* display) {
  ::Window made = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, made);
  XSync(display, False);
  return made;
}

void SendClientMessage(Display* display, ::Window target, const char* type, long l0, long l1,
                       long l2, long l3, long l4) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  const long data[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, NoEventMask, &event);
}

// A drag from a window that no longer exists, offering types that are no atoms at all.
void DragFromADeadSource(Display* display, ::Window target) {
  const long dead = static_cast<long>(DeadWindow(display));
  const long bogus = 0x3FFFFF00;
  SendClientMessage(display, target, "XdndEnter", dead, 5L << 24, bogus, bogus + 1, bogus + 2);
  SendClientMessage(display, target, "XdndEnter", dead, (5L << 24) | 1, 0, 0, 0);  // type list
  SendClientMessage(display, target, "XdndPosition", dead, 0, (10 << 16) | 10, CurrentTime, bogus);
  SendClientMessage(display, target, "XdndDrop", dead, 0, CurrentTime, 0, 0);
  SendClientMessage(display, target, "XdndLeave", dead, 0, 0, 0, 0);
  XSync(display, False);
}

// A ConfigureNotify from a client, not the server, claiming a huge size.
void SendHugeConfigure(Display* display, ::Window target) {
  XEvent event = {};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.event = target;
  event.xconfigure.window = target;
  event.xconfigure.width = 16000;
  event.xconfigure.height = 12000;
  XSendEvent(display, target, False, StructureNotifyMask, &event);
  XSync(display, False);
}

// A DestroyNotify from a client, not the server, for a window that still exists.
void SendFalseDestroy(Display* display, ::Window target) {
  XEvent event = {};
  event.xdestroywindow.type = DestroyNotify;
  event.xdestroywindow.event = target;
  event.xdestroywindow.window = target;
  XSendEvent(display, target, False, StructureNotifyMask, &event);
  XSync(display, False);
}

void DestroyItsWindow(Display* display, ::Window target) {
  XDestroyWindow(display, target);
  XSync(display, False);
}

void KillItsConnection(Display* display, ::Window target) {
  XKillClient(display, target);
  XSync(display, False);
}

struct HostileClient {
  const char* proves;
  void (*act)(Display*, ::Window);
  bool windowStays;
  int exitCode;  // when the window does not stay
};

const HostileClient kHostileClients[] = {
    {"a drag-and-drop from a dead source with bogus atoms", DragFromADeadSource, true, 0},
    {"a synthetic configure of 16000 x 12000", SendHugeConfigure, true, 0},
    {"a synthetic destroy of its window", SendFalseDestroy, true, 0},
    {"its window destroyed by another client", DestroyItsWindow, false, 0},
    {"its connection killed by another client", KillItsConnection, false, kDisplayLostExit},
};

TEST_F(Faults, HostileXClientsNeitherCrashNorFoolADrawingDemo) {
  for (const HostileClient& client : kHostileClients) {
    SCOPED_TRACE(client.proves);
    ASSERT_NO_FATAL_FAILURE(Launch(kStillDemo, DEMOS_BIN_DIR, /*countFrames=*/true));
    window = server->WaitForWindow(kStillDemo.title);
    ASSERT_NE(window, 0u) << "no window; the program " << program->WaitForExit(e2e::Millis{0}).Describe();
    ASSERT_TRUE(WaitUntilDrawing(window)) << "the demo shows no frames";
    const std::optional<e2e::Image> before = server->WaitForStableImage(window);
    ASSERT_TRUE(before.has_value());

    client.act(server->connection(), window);

    if (client.windowStays) {
      EXPECT_TRUE(WaitUntilDrawing(window)) << "no frames after it; the program "
                                            << program->WaitForExit(e2e::Millis{0}).Describe();
      EXPECT_EQ(server->Size(window), (e2e::WindowSize{800, 600}));
      const std::optional<e2e::Image> after = server->WaitForStableImage(window);
      EXPECT_TRUE(after.has_value() && *after == *before) << "the picture changed";
      ASSERT_TRUE(server->Close(window));
      ExpectExitZero();
    } else {
      const e2e::Ending ending = program->WaitForExit();
      EXPECT_TRUE(ending.ExitedWith(client.exitCode)) << ending.Describe();
    }
    program.reset();
  }
}

// ---- Signals and the window manager's requests ----

TEST_F(Faults, SigintAndSigtermEndADrawingDemoWithZero) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_NO_FATAL_FAILURE(StartDrawing());
    program->Signal(signal);
    ExpectExitZero();
    program.reset();
  }
}

// ---- Closing while the effect compiles ----

// Sees a file read through: its first close after reading, reported by inotify.
class ReadWatch {
 public:
  explicit ReadWatch(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ReadWatch() {
    if (fd_ >= 0) close(fd_);
  }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  bool Watching() const { return fd_ >= 0; }
  // Waits for the close, or until the deadline passes.
  bool WaitForRead(e2e::Millis deadline = e2e::kDefaultDeadline) {
    pollfd ready = {fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&ready, 1, static_cast<int>(deadline.count())) == 1;
  }

 private:
  int fd_;
};

// A close asked for while the demo compiles an effect that takes minutes (255 long
// programs) ends it with 0 straight away: the compile gives up, and the demo takes its
// ordinary failure path. The request comes once the window is up and the demo has read
// effect.fx through, so the compile has begun. The bound is a hang bound, a small fraction
// of the compile's length on any machine.
constexpr e2e::Millis kEndsWellBeforeTheCompile{10000};

// Makes directory afresh with only that effect.fx in it.
void WriteLongCompile(const fs::path& directory) {
  fs::remove_all(directory);
  fs::create_directory(directory);
  ASSERT_TRUE(e2e::WriteFile(directory / "effect.fx", hostile::ManyLongPrograms(255, 12, "Triangle")));
}

TEST_F(Faults, ACloseOrASignalDuringALongCompileEndsTheDemoWithZero) {
  for (StopRequest request : kStopRequests) {
    SCOPED_TRACE(Describe(request));
    const fs::path directory = *scratch / "long";
    ASSERT_NO_FATAL_FAILURE(WriteLongCompile(directory));
    ReadWatch read(directory / "effect.fx");
    ASSERT_TRUE(read.Watching());
    ASSERT_NO_FATAL_FAILURE(Launch(kStillDemo, directory, /*countFrames=*/false));
    window = server->WaitForWindow(kStillDemo.title);
    ASSERT_NE(window, 0u) << "no window; the program " << program->WaitForExit(e2e::Millis{0}).Describe();
    ASSERT_TRUE(read.WaitForRead()) << "the demo never read effect.fx";
    Send(request);
    const e2e::Ending ending = program->WaitForExit(kEndsWellBeforeTheCompile);
    EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
    program.reset();
  }
}

// Whether one of the process's threads has the name (what /proc shows as its comm).
bool HasThreadNamed(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    if (e2e::ReadFile(task.path() / "comm") == name + "\n") return true;
  return false;
}

// The same requests while compile_probe compiles the same effect, and what became of the
// compile: it stopped for the close. The compile runs on the program's own thread, which
// reads the window's events, or, when that thread's stack is too small for the effect's
// depth, on the compiler's thread with a stack of its own, where only the waiting program
// thread can see the close box. A 4 MiB stack is too small for any effect (the compiler
// keeps 2 MiB of it in reserve and wants as much again), so with it the compile goes to
// the compiler's thread in every build. The request comes once the compile has begun: the
// probe has read effect.fx through, or its compiler's thread is there.
constexpr const char* kCompilerThread = "fx compile";
constexpr int kSmallStackKiB = 4096;

TEST_F(Faults, ACloseOrASignalStopsACompileOnEitherThread) {
  const Demo probe{COMPILE_PROBE_PATH, "compile probe"};
  const fs::path log = *scratch / "compile.log";
  for (bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "compiling on the compiler's own thread" : "compiling on the program's thread");
    for (StopRequest request : kStopRequests) {
      SCOPED_TRACE(Describe(request));
      const fs::path directory = *scratch / "long";
      ASSERT_NO_FATAL_FAILURE(WriteLongCompile(directory));
      fs::remove(log);
      ReadWatch read(directory / "effect.fx");
      ASSERT_TRUE(read.Watching());
      ASSERT_NO_FATAL_FAILURE(LaunchWithStack(probe, directory, {{"PROBE_LOG", log.string()}},
                                              ownThread ? kSmallStackKiB : 0));
      window = server->WaitForWindow(probe.title);
      ASSERT_NE(window, 0u) << "no window; the program " << program->WaitForExit(e2e::Millis{0}).Describe();
      ASSERT_TRUE(read.WaitForRead()) << "the probe never read effect.fx";
      if (ownThread) {
        ASSERT_TRUE(e2e::WaitUntil([&] { return HasThreadNamed(program->pid(), kCompilerThread); }))
            << "the compile never went to the compiler's thread; the program "
            << program->WaitForExit(e2e::Millis{0}).Describe();
      }
      Send(request);
      const e2e::Ending ending = program->WaitForExit(kEndsWellBeforeTheCompile);
      EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
      const std::string said = e2e::ReadFile(log);
      EXPECT_NE(said.find("error: compilation stopped: the program is closing\n"), std::string::npos)
          << "the compile ended: " << said;
      program.reset();
    }
  }
}

TEST_F(Faults, ClosingWhileMinimisedExitsZero) {
  ASSERT_NO_FATAL_FAILURE(StartDrawing());
  ASSERT_TRUE(server->Minimise(window));
  ASSERT_TRUE(server->Close(window));
  ExpectExitZero();
}

TEST_F(Faults, AThousandResizesThenCloseExitsZero) {
  ASSERT_NO_FATAL_FAILURE(StartDrawing());
  for (int i = 0; i < 1000; ++i) {
    // Sizes from a sliver to wider than the screen, never the same twice in a row.
    int width = 1 + (i * 137) % 1500, height = 1 + (i * 71) % 1100;
    ASSERT_TRUE(server->Resize(window, width, height)) << "resize " << i << " to " << width << "x" << height;
    ASSERT_TRUE(program->Running()) << "after resize " << i << " the program "
                                    << program->WaitForExit(e2e::Millis{0}).Describe();
  }
  ASSERT_TRUE(server->Resize(window, 800, 600));
  EXPECT_TRUE(WaitUntilDrawing(window)) << "no frames after the resizes";
  ASSERT_TRUE(server->Close(window));
  ExpectExitZero();
}

TEST_F(Faults, MinimisingAndRestoringDoNotCrash) {
  ASSERT_NO_FATAL_FAILURE(StartDrawing());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(server->Minimise(window)) << "cycle " << i;
    ASSERT_TRUE(server->Restore(window)) << "cycle " << i;
    ASSERT_TRUE(program->Running()) << "cycle " << i;
  }
  EXPECT_TRUE(WaitUntilDrawing(window)) << "no frames after the last restore";
  ASSERT_TRUE(server->Close(window));
  ExpectExitZero();
}

TEST_F(Faults, AMinimisedDemoDoesNotPresentAndPresentsAgainOnceRestored) {
  ASSERT_NO_FATAL_FAILURE(StartDrawing(/*countFrames=*/true));
  ASSERT_TRUE(server->Minimise(window));
  // A frame under way when the window was unmapped may still land; after that none should.
  // The program's own CPU time says it has had the chance to draw many frames meanwhile.
  std::uint64_t minimised = FramesShown();
  double cpu = program->CpuSeconds();
  e2e::WaitUntil([&] { return program->CpuSeconds() > cpu + 0.5; }, e2e::Millis{5000});
  std::uint64_t settled = FramesShown();
  EXPECT_LE(settled, minimised + 1) << "frames presented while minimised";
  cpu = program->CpuSeconds();
  e2e::WaitUntil([&] { return program->CpuSeconds() > cpu + 0.5; }, e2e::Millis{5000});
  EXPECT_EQ(FramesShown(), settled) << "frames presented while minimised";
  ASSERT_TRUE(server->Restore(window));
  EXPECT_TRUE(WaitUntilDrawing(window)) << "no frames once restored";
  ASSERT_TRUE(server->Close(window));
  ExpectExitZero();
}

// An Xvfb of this test's own, which the test can take away from under the demo (the
// harness's own server must outlive the test's connection to it), or give another screen.
struct DoomedServer {
  pid_t pid = -1;
  std::string display;

  bool Start(std::string* error, const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    e2e::detail::SpawnRequest request;
    // -noreset: the probe's connection may be the server's last for a moment, and a reset
    // then would turn the demo's connection away.
    request.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                    "-nolisten", "tcp", "-noreset"};
    request.env = e2e::detail::EnvironmentWith({});
    request.keepFd = fds[1];
    request.quiet = true;
    pid = e2e::detail::Spawn(request, error);
    close(fds[1]);
    std::string number;
    bool ok = pid > 0 && e2e::WaitUntil([&] {
      pollfd p{fds[0], POLLIN, 0};
      char c;
      while (poll(&p, 1, 0) > 0 && read(fds[0], &c, 1) == 1) {
        if (c == '\n') return true;
        number.push_back(c);
      }
      return false;
    });
    close(fds[0]);
    display = ":" + number;
    return ok && !number.empty();
  }

  // Whether a viewable top-level window is on the server; the connection is closed again at
  // once so that taking the server away cannot end this process.
  // Where the viewable top-level windows' upper-left corners are on the screen.
  std::vector<std::pair<int, int>> ViewableWindowOrigins() {
    std::vector<std::pair<int, int>> origins;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return origins;
    ::Window root, parent, *children = nullptr, child;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        int x = 0, y = 0;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child))
          origins.emplace_back(x, y);
      }
      if (children) XFree(children);
    }
    XCloseDisplay(d);
    return origins;
  }

  bool HasViewableWindow() {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool found = false;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        found = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
      }
      if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
  }

  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~DoomedServer() { Kill(); }
};

TEST_F(Faults, TheXServerGoingAwayEndsTheDemoWithoutAHang) {
  DoomedServer doomed;
  std::string error;
  ASSERT_TRUE(doomed.Start(&error)) << "cannot start Xvfb: " << error;
  std::printf("  own Xvfb on %s (pid %d)\n", doomed.display.c_str(), static_cast<int>(doomed.pid));
  ASSERT_NO_FATAL_FAILURE(Launch(kSpinDemo, DEMOS_BIN_DIR, /*countFrames=*/true,
                                 doomed.display));
  ASSERT_TRUE(e2e::WaitUntil([&] { return doomed.HasViewableWindow(); }))
      << "no window; the program " << program->WaitForExit(e2e::Millis{0}).Describe();
  ASSERT_TRUE(frames.WaitForFrames(0, 2)) << "the demo shows no frames";
  doomed.Kill();
  e2e::Ending ending = program->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(kDisplayLostExit)) << ending.Describe();
  std::printf("  with its X server gone the demo %s\n", ending.Describe().c_str());
}

// Without a window manager, demos started one after another on a 640 x 480 screen, whose
// windows are larger than it, cascade: no two at the same place, and each title bar (the
// 8-pixel sizing frame and 23-pixel caption the frame metrics put above and left of the
// client area) on the screen.
TEST_F(Faults, DemosCascadeOnASmallScreenWithTheirTitleBarsOnIt) {
  DoomedServer small;
  std::string error;
  ASSERT_TRUE(small.Start(&error, "640x480x24")) << "cannot start Xvfb: " << error;
  constexpr int kFrameLeft = 8, kFrameTop = 8 + 23;
  ASSERT_NO_FATAL_FAILURE(Launch(kStillDemo, DEMOS_BIN_DIR, /*countFrames=*/false, small.display));
  ASSERT_TRUE(e2e::WaitUntil([&] { return small.ViewableWindowOrigins().size() == 1; }));
  std::unique_ptr<e2e::Process> second =
      server->Launch({kSpinDemo.path, {}, DEMOS_BIN_DIR, {{"DISPLAY", small.display}}}, &error);
  ASSERT_TRUE(second) << error;
  ASSERT_TRUE(e2e::WaitUntil([&] { return small.ViewableWindowOrigins().size() == 2; }))
      << "the second demo " << second->WaitForExit(e2e::Millis{0}).Describe();
  const std::vector<std::pair<int, int>> origins = small.ViewableWindowOrigins();
  EXPECT_NE(origins[0], origins[1]) << "one window hides the other";
  for (const auto& [x, y] : origins) {
    EXPECT_GE(x - kFrameLeft, 0) << "frame left of the screen at x " << x;
    EXPECT_GE(y - kFrameTop, 0) << "title bar above the screen at y " << y;
    EXPECT_LE(y, 480) << "title bar below the screen";
  }
  program->Signal(SIGTERM);
  second->Signal(SIGTERM);
  ExpectExitZero();
  const e2e::Ending ending = second->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
}

TEST_F(Faults, NoDisplayAtStartExitsZero) {
  // A display number with no server behind it.
  int number = 4000;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  std::string display(":");
  display.append(std::to_string(number));
  ASSERT_NO_FATAL_FAILURE(Launch(kSpinDemo, DEMOS_BIN_DIR, /*countFrames=*/false,
                                 display));
  ExpectExitZero();
}

}  // namespace
