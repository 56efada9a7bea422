// The window system as a separate program sees it: window_probe, run under the end-to-end
// harness, closed the ways a user or a session can close it.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fixtures.h"
#include "x_properties.h"

namespace {

constexpr const char* kTitle = "window probe";

using e2e::ReadFile;

class ProbeTest : public e2e::DisplaySuite {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DisplaySuite::SetUp());
    ASSERT_FALSE(scratch.path().empty()) << "no scratch directory";
    directory = scratch.path().string();
    logPath = directory + "/probe.log";
  }

  std::unique_ptr<e2e::Process> Launch(std::vector<std::pair<std::string, std::string>> env = {},
                                       std::vector<std::string> args = {}) {
    env.emplace_back("PROBE_LOG", logPath);
    std::string error;
    auto process = server->Launch({WINDOW_PROBE_PATH, std::move(args), directory, env}, &error);
    EXPECT_NE(process, nullptr) << error;
    return process;
  }

  e2e::ScratchDir scratch{"window_probe"};
  std::string directory, logPath;
};

TEST_F(ProbeTest, CloseBoxEndsTheProgramWithThePostedQuitCode) {
  auto probe = Launch({{"PROBE_EXIT_CODE", "5"}});
  ASSERT_NE(probe, nullptr);
  const e2e::WindowId window = server->WaitForWindow(kTitle);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(server->Size(window), (e2e::WindowSize{800, 600}));
  ASSERT_TRUE(server->Close(window));
  const e2e::Ending ending = probe->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(5)) << ending.Describe();
  const std::string log = ReadFile(logPath);
  EXPECT_NE(log.find("client 800 600\n"), std::string::npos) << log;
  EXPECT_NE(log.find("WM_CLOSE\nWM_DESTROY\nquit 5\n"), std::string::npos) << log;
}

TEST_F(ProbeTest, SignalsCloseTheWindowAndEndWithZero) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto probe = Launch();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(server->WaitForWindow(kTitle), 0u) << "signal " << signal;
    probe->Signal(signal);
    const e2e::Ending ending = probe->WaitForExit();
    EXPECT_TRUE(ending.ExitedWith(0)) << "signal " << signal << ": " << ending.Describe();
    EXPECT_NE(ReadFile(logPath).find("WM_CLOSE\nWM_DESTROY\nquit 0\n"), std::string::npos)
        << "signal " << signal;
  }
}

// One signal is one close request, as one click of the close box is: a window that refuses
// it stays, and hears no more of it.
TEST_F(ProbeTest, ASignalAsksOnceAndAWindowMayRefuseIt) {
  auto probe = Launch({{"PROBE_ON_CLOSE", "refuse once"}});
  ASSERT_NE(probe, nullptr);
  const e2e::WindowId window = server->WaitForWindow(kTitle);
  ASSERT_NE(window, 0u);
  probe->Signal(SIGTERM);
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return ReadFile(logPath).find("WM_CLOSE\n") != std::string::npos; }));
  // A resize the program hears only after its next pumps: by then a request left pending
  // would have closed it again.
  ASSERT_TRUE(server->Resize(window, 640, 480));
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return ReadFile(logPath).find("WM_SIZE 640 480\n") != std::string::npos; }))
      << ReadFile(logPath);
  const std::string log = ReadFile(logPath);
  EXPECT_EQ(log.find("WM_CLOSE\n"), log.rfind("WM_CLOSE\n")) << log;
  EXPECT_EQ(log.find("WM_DESTROY"), std::string::npos) << log;
  ASSERT_TRUE(server->Close(window));
  const e2e::Ending ending = probe->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
}

// With no window left to close, a signal does what it does to any program: it ends it.
TEST_F(ProbeTest, SignalsWithNoWindowLeftEndTheProgramAsTheyWouldAnyOther) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto probe = Launch({{"PROBE_AFTER_QUIT", "linger"}});
    ASSERT_NE(probe, nullptr);
    const e2e::WindowId window = server->WaitForWindow(kTitle);
    ASSERT_NE(window, 0u) << "signal " << signal;
    ASSERT_TRUE(server->Close(window));
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return ReadFile(logPath).find("lingering\n") != std::string::npos; }))
        << "signal " << signal << ": " << ReadFile(logPath);
    probe->Signal(signal);
    const e2e::Ending ending = probe->WaitForExit();
    EXPECT_EQ(ending.kind, e2e::Ending::Kind::kSignalled)
        << "signal " << signal << ": " << ending.Describe();
    EXPECT_EQ(ending.signal, signal) << ending.Describe();
  }
}

TEST_F(ProbeTest, ResizeSendsTheNewClientSize) {
  auto probe = Launch();
  ASSERT_NE(probe, nullptr);
  const e2e::WindowId window = server->WaitForWindow(kTitle);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(server->Resize(window, 1024, 700));
  EXPECT_TRUE(e2e::WaitUntil(
      [&] { return ReadFile(logPath).find("WM_SIZE 1024 700\n") != std::string::npos; }));
  server->Close(window);
  EXPECT_TRUE(probe->WaitForExit().ExitedWith(0));
}

TEST_F(ProbeTest, CommandLineReachesWWinMainWithoutTheProgramName) {
  auto probe = Launch({}, {"one", "two words", "say \"hi\"", "", "a\tb"});
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(server->WaitForWindow(kTitle), 0u);
  probe->Signal(SIGTERM);
  EXPECT_TRUE(probe->WaitForExit().ExitedWith(0));
  // Joined by spaces; one with a space, a tab, a quote or nothing in it is quoted, its quotes
  // escaped with a backslash, as the platform's command line parser reads them.
  EXPECT_NE(ReadFile(logPath).find(
                "command one \"two words\" \"say \\\"hi\\\"\" \"\" \"a\tb\"\n"),
            std::string::npos)
      << ReadFile(logPath);
  // Started without a show state of its own, a program is told SW_SHOWDEFAULT.
  EXPECT_NE(ReadFile(logPath).find("show 10\n"), std::string::npos) << ReadFile(logPath);
}

// The command line's bytes are UTF-8: sequences of two, three and four bytes each become
// their character, and a byte that starts none becomes U+FFFD. A sequence cut short by a byte
// that does not continue it is one U+FFFD, and that byte starts anew.
TEST_F(ProbeTest, CommandLineIsDecodedFromUtf8) {
  auto probe =
      Launch({}, {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xFF", "\xE2\x41", "\xC3\xC3\xA9"});
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(server->WaitForWindow(kTitle), 0u);
  probe->Signal(SIGTERM);
  EXPECT_TRUE(probe->WaitForExit().ExitedWith(0));
  // e-acute, the euro sign, a face (U+1F600), the space between the arguments, U+FFFD; then
  // a three-byte lead before 'A', and a two-byte lead before another that does start e-acute.
  EXPECT_NE(ReadFile(logPath).find("codes e9 20ac 1f600 20 fffd 20 fffd 41 20 fffd e9\n"),
            std::string::npos)
      << ReadFile(logPath);
}

TEST_F(ProbeTest, NoDisplayMeansNoWindowAndNoOutput) {
  // A display nobody serves; stderr goes to a file to show that nothing is printed.
  const std::string errPath = directory + "/stderr";
  std::string error;
  auto probe = server->Launch({"/bin/sh",
                               {"-c", "exec \"$0\" 2>\"$1\"", WINDOW_PROBE_PATH, errPath},
                               directory,
                               {{"DISPLAY", ":4999"}, {"PROBE_LOG", logPath}}},
                              &error);
  ASSERT_NE(probe, nullptr) << error;
  const e2e::Ending ending = probe->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(3)) << ending.Describe();
  EXPECT_NE(ReadFile(logPath).find("no window\n"), std::string::npos);
  EXPECT_EQ(ReadFile(errPath), "");
}

// ---- Under a real window manager ----

// The probe on a display where openbox runs: openbox places it, decorates it, gives it the
// focus, and changes its state when asked as a taskbar asks.
class UnderOpenbox : public e2e::ProgramRun {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
    std::string error;
    const std::string home = scratch->path().string();
    windowManager = server->Launch({"/usr/bin/openbox", {"--sm-disable"}, home, {{"HOME", home}}},
                                   &error);
    ASSERT_NE(windowManager, nullptr) << error << " (scripts/install-deps installs openbox)";
    ASSERT_TRUE(e2e::WaitUntil([&] { return WindowManagerRunning(server->connection()); }))
        << "openbox never took the screen; it " << windowManager->WaitForExit(e2e::Millis{0}).Describe();
    // Requests made before it handles them may go unanswered: a window mapped then would
    // never be shown.
    const unsigned long asking = MakeAskingWindow(server->connection());
    ASSERT_TRUE(e2e::WaitUntil([&] { return AnsweredFrameExtents(server->connection(), asking); }))
        << "openbox never answered a request";
    logPath = home + "/probe.log";
  }

  // Starts the probe, with more environment when given, and waits for its window.
  void StartProbe(e2e::Environment env = {}) {
    env.emplace_back("PROBE_LOG", logPath);
    Start({WINDOW_PROBE_PATH, {}, scratch->path().string(), std::move(env)});
    window = server->WaitForWindow(kTitle);
    ASSERT_NE(window, 0u) << "no window; the probe " << program->WaitForExit(e2e::Millis{0}).Describe()
                          << ", openbox " << windowManager->WaitForExit(e2e::Millis{0}).Describe()
                          << "; the probe's log:\n" << ReadFile(logPath);
  }

  // The probe's log lines from the `from`th on.
  std::vector<std::string> LinesFrom(size_t from) {
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(logPath));
    size_t index = 0;
    for (std::string line; std::getline(log, line); ++index)
      if (index >= from) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<e2e::Process> windowManager;
  std::string logPath;
  e2e::WindowId window = 0;
};

using LineTest = std::function<bool(const std::string&)>;

LineTest Is(const std::string& expected) {
  return [expected](const std::string& line) { return line == expected; };
}

// Whether the lines hold lines passing the tests, in their order (others may come between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<LineTest>& tests) {
  size_t next = 0;
  for (const std::string& line : lines)
    if (next < tests.size() && tests[next](line)) ++next;
  return next == tests.size();
}

// A maximised client area: larger than the normal one, in the state's WM_SIZE.
bool MaximisedSize(const std::string& line) {
  int width = 0, height = 0;
  char state[16] = {};
  return std::sscanf(line.c_str(), "WM_SIZE %d %d %15s", &width, &height, state) == 3 &&
         std::string(state) == "maximized" && width > 800 && height > 600;
}

// Each change the window manager makes comes as the platform's caption buttons make it: the
// system command first, then WM_SIZE with the new state and, in the last one, the new size;
// a minimised window loses the activation and the focus, a restored one gets them back.
TEST_F(UnderOpenbox, StateChangesComeAsSystemCommandsSizesAndFocus) {
  ASSERT_NO_FATAL_FAILURE(StartProbe());
  ASSERT_TRUE(e2e::WaitUntil([&] {
    return InOrder(LinesFrom(0), {Is("WM_ACTIVATE 1"), Is("WM_SETFOCUS")});
  })) << "a new window gets the focus:\n" << ReadFile(logPath);
  _XDisplay* display = server->connection();
  struct Step {
    const char* what;
    std::function<void()> ask;
    std::vector<LineTest> expected;
    const char* kind;  // what every WM_SIZE after the command says of the state
  } steps[] = {
      {"maximised", [&] { AskToMaximise(display, window, true); },
       {Is("WM_SYSCOMMAND f030"), MaximisedSize}, "maximized"},
      {"restored from maximised", [&] { AskToMaximise(display, window, false); },
       {Is("WM_SYSCOMMAND f120"), Is("WM_SIZE 800 600")}, ""},
      {"minimised", [&] { AskToMinimise(display, window); },
       {Is("WM_SYSCOMMAND f020"), Is("WM_SIZE 0 0 minimized"), Is("WM_ACTIVATE 0"),
        Is("WM_KILLFOCUS")}, "minimized"},
      {"restored from the taskbar", [&] { AskToActivate(display, window); },
       {Is("WM_SYSCOMMAND f120"), Is("WM_SIZE 800 600"), Is("WM_ACTIVATE 1"), Is("WM_SETFOCUS")},
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t mark = LinesFrom(0).size();
    step.ask();
    if (!e2e::WaitUntil([&] { return InOrder(LinesFrom(mark), step.expected); })) {
      ADD_FAILURE() << "expected messages missing from:\n" << ReadFile(logPath);
      continue;
    }
    bool commanded = false;
    for (const std::string& line : LinesFrom(mark)) {
      commanded = commanded || line.rfind("WM_SYSCOMMAND", 0) == 0;
      if (!commanded || line.rfind("WM_SIZE", 0) != 0) continue;
      const size_t last = line.find_last_of(' ');
      const std::string said = std::isdigit(static_cast<unsigned char>(line[last + 1])) ? "" : line.substr(last + 1);
      EXPECT_EQ(said, step.kind) << line;
    }
  }
  AskToClose(display, window);
  const e2e::Ending ending = program->WaitForExit();
  EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
  EXPECT_TRUE(InOrder(LinesFrom(0), {Is("WM_SYSCOMMAND f060"), Is("WM_CLOSE"), Is("WM_DESTROY"),
                                     Is("quit 0")}))
      << ReadFile(logPath);
}

// A program's own ShowWindow(SW_MINIMIZE) asks the window manager to iconify the window,
// which takes it off the screen; the program hears it minimised.
TEST_F(UnderOpenbox, ShowWindowMinimiseIconifiesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(StartProbe({{"PROBE_ON_CLOSE", "minimise"}}));
  ASSERT_TRUE(server->Close(window));  // the probe minimises itself instead
  EXPECT_TRUE(e2e::WaitUntil([&] { return !server->Viewable(window); }))
      << "still on the screen:\n" << ReadFile(logPath);
  EXPECT_TRUE(InOrder(LinesFrom(0), {Is("WM_CLOSE"), Is("WM_SIZE 0 0 minimized")}))
      << ReadFile(logPath);
}

// The first WM_SIZE and WM_MOVE, which come from ShowWindow, say where openbox put the
// window and how large it let it be, as the server has them: not the place and size the
// window was created with. Openbox places a new window itself and fits one larger than the
// screen to it.
TEST_F(UnderOpenbox, FirstSizeAndMoveSayWhereTheWindowManagerPutTheWindow) {
  struct Case {
    const char* what;
    const char* clientSize;
    int width, height;
    bool fitted;  // openbox makes it smaller than asked
  } cases[] = {
      {"a window that fits on the screen", "800 600", 800, 600, false},
      {"a window larger than the screen", "1600 1200", 1600, 1200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartProbe({{"PROBE_CLIENT_SIZE", c.clientSize}}));
    // ShowWindow has returned once the probe says its client size.
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadFile(logPath).find("\nclient ") != std::string::npos; }))
        << ReadFile(logPath);
    const std::optional<e2e::WindowSize> size = server->Size(window);
    ASSERT_TRUE(size.has_value());
    if (c.fitted) {
      EXPECT_TRUE(size->width < c.width && size->height < c.height)
          << "openbox left it at " << size->width << " x " << size->height;
    } else {
      EXPECT_EQ(*size, (e2e::WindowSize{c.width, c.height}));
    }
    const ScreenPoint origin = WindowOrigin(server->connection(), window);
    std::string firstSize, firstMove;
    for (const std::string& line : LinesFrom(0)) {
      if (firstSize.empty() && line.rfind("WM_SIZE ", 0) == 0) firstSize = line;
      if (firstMove.empty() && line.rfind("WM_MOVE ", 0) == 0) firstMove = line;
    }
    EXPECT_EQ(firstSize, "WM_SIZE " + std::to_string(size->width) + " " + std::to_string(size->height))
        << ReadFile(logPath);
    EXPECT_EQ(firstMove, "WM_MOVE " + std::to_string(origin.x) + " " + std::to_string(origin.y))
        << ReadFile(logPath);
    AskToClose(server->connection(), window);
    const e2e::Ending ending = program->WaitForExit();
    EXPECT_TRUE(ending.ExitedWith(0)) << ending.Describe();
    program.reset();
  }
}

}  // namespace
