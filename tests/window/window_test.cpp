// The window system in real windows on a private X display, driven from inside the test
// process: classes, frame metrics, the message queue's order, painting, closing, signals,
// resizing, minimising, presenting pixels and the icon resource.
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "lifetime.h"
#include "present.h"
#include "presenters.h"
#include "resource.h"
#include "x_properties.h"

namespace {

// ---- A window procedure that records what it is sent ----

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Received> received;
enum class PaintAnswer { Nothing, BeginEnd, Default, Validate } paintAnswer;
int quitCodeOnDestroy = 7;
bool failCreate = false;
bool recordInput = false;  // also keys, state, focus and movement
CREATESTRUCTA created;     // what WM_CREATE's lParam pointed at
std::string createdName, createdClass;
RECT updateAtSize;  // the update rectangle when the last WM_SIZE came, empty if none

bool IsRecorded(UINT message) {
  if (recordInput) {
    switch (message) {
      case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      case WM_SYSCHAR: case WM_MOUSEWHEEL: case WM_MOVE: case WM_ACTIVATE: case WM_SETFOCUS:
      case WM_KILLFOCUS: case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
      case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP:
        return true;
    }
  }
  switch (message) {
    case WM_CREATE: case WM_DESTROY: case WM_NCDESTROY: case WM_SIZE: case WM_PAINT:
    case WM_CLOSE: case WM_SYSCOMMAND: case WM_SHOWWINDOW: case WM_USER: case WM_ERASEBKGND:
      return true;
  }
  return false;
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsRecorded(message)) received.push_back({message, wParam, lParam});
  switch (message) {
    case WM_CREATE: {
      created = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
      createdName = created.lpszName != nullptr ? created.lpszName : "";
      createdClass = created.lpszClass != nullptr ? created.lpszClass : "";
      return failCreate ? -1 : 0;
    }
    case WM_SIZE:
      if (!GetUpdateRect(window, &updateAtSize, FALSE)) updateAtSize = {0, 0, 0, 0};
      break;
    case WM_DESTROY:
      PostQuitMessage(quitCodeOnDestroy);
      return 0;
    case WM_PAINT:
      switch (paintAnswer) {
        case PaintAnswer::Nothing:
          return 0;
        case PaintAnswer::BeginEnd: {
          PAINTSTRUCT paint;
          BeginPaint(window, &paint);
          EndPaint(window, &paint);
          return 0;
        }
        case PaintAnswer::Validate:
          ValidateRect(window, NULL);
          return 0;
        case PaintAnswer::Default:
          break;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT> Messages() {
  std::vector<UINT> messages;
  for (const Received& r : received) messages.push_back(r.message);
  return messages;
}

int Count(UINT message) {
  int n = 0;
  for (const Received& r : received) n += r.message == message;
  return n;
}

std::vector<Received> Recorded(UINT message) {
  std::vector<Received> found;
  for (const Received& r : received)
    if (r.message == message) found.push_back(r);
  return found;
}

// ---- Fixture: one private X server per test suite ----

constexpr const char* kClass = "WindowTestClass";
constexpr const char* kTitle = "window system test";

class WindowTest : public e2e::DisplaySuite {
 protected:
  static void SetUpTestSuite() {
    DisplaySuite::SetUpTestSuite();
    if (server) MapLaterKeys(server->connection());
  }

  static void TearDownTestSuite() {
    win::ShutdownWindowSystem();
    DisplaySuite::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DisplaySuite::SetUp());
    received.clear();
    paintAnswer = PaintAnswer::BeginEnd;
    quitCodeOnDestroy = 7;
    failCreate = false;
    recordInput = false;
  }

  void TearDown() override {
    for (HWND window : windows)
      if (IsWindow(window)) DestroyWindow(window);
    windows.clear();
    MSG leftover;
    paintAnswer = PaintAnswer::BeginEnd;
    while (PeekMessageA(&leftover, NULL, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA(kClass, GetModuleHandleA(NULL));
  }

  static void Register(UINT style = CS_HREDRAW | CS_VREDRAW) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(IDI_ICON1));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }

  // A window made the way the demos make theirs: outer size from AdjustWindowRect.
  HWND Open(UINT style = CS_HREDRAW | CS_VREDRAW, bool show = true) {
    Register(style);
    RECT rect = {0, 0, 800, 600};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
    if (window != NULL) windows.push_back(window);
    if (window != NULL && show) ShowWindow(window, SW_SHOWDEFAULT);
    return window;
  }

  // Opens a shown window, waits until the X server has it, and dispatches the messages its
  // creation queued.
  void OpenOnServer(HWND* window, e2e::WindowId* xWindow) {
    *window = Open();
    ASSERT_NE(*window, nullptr);
    *xWindow = server->WaitForWindow(kTitle);
    ASSERT_NE(*xWindow, 0u);
    Drain();
  }

  // Runs the message loop until `done` holds, as a program would; false at the deadline.
  static bool PumpUntil(const std::function<bool()>& done) {
    return e2e::WaitUntil([&] {
      MSG msg;
      while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) received.push_back({WM_QUIT, msg.wParam, 0});
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (done()) return true;
      }
      return done();
    });
  }

  // Takes and dispatches whatever waits now, painting included.
  static void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  static bool QuitSeen() { return Count(WM_QUIT) > 0; }

  std::vector<HWND> windows;
};

// ---- Classes ----

WNDCLASSEXA ValidClass(const char* name) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = name;
  return wc;
}

TEST(Classes, RegisterClassExARejectsBadRecords) {
  const WNDCLASSEXA first = ValidClass("Taken");
  ASSERT_NE(RegisterClassExA(&first), 0);
  struct Case {
    const char* what;
    WNDCLASSEXA record;
    bool nullRecord;
    DWORD error;
  };
  WNDCLASSEXA small = ValidClass("Small"), noProc = ValidClass("NoProc"),
              noName = ValidClass(nullptr), emptyName = ValidClass(""), taken = ValidClass("TAKEN"),
              classExtra = ValidClass("ClassExtra"), windowExtra = ValidClass("WindowExtra");
  small.cbSize = sizeof small - 4;
  noProc.lpfnWndProc = nullptr;
  classExtra.cbClsExtra = -1;
  windowExtra.cbWndExtra = -4;
  const Case cases[] = {
      {"a null record", {}, true, ERROR_INVALID_PARAMETER},
      {"a record of the wrong size", small, false, ERROR_INVALID_PARAMETER},
      {"no window procedure", noProc, false, ERROR_INVALID_PARAMETER},
      {"no class name", noName, false, ERROR_INVALID_PARAMETER},
      {"an empty class name", emptyName, false, ERROR_INVALID_PARAMETER},
      {"a name taken, in another case", taken, false, ERROR_CLASS_ALREADY_EXISTS},
      {"negative class extra bytes", classExtra, false, ERROR_INVALID_PARAMETER},
      {"negative window extra bytes", windowExtra, false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(RegisterClassExA(c.nullRecord ? nullptr : &c.record), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(UnregisterClassA("Taken", NULL));
  EXPECT_FALSE(UnregisterClassA("Taken", NULL)) << "already gone";
  const ATOM again = RegisterClassExA(&first);
  EXPECT_NE(again, 0) << "the name is free again";
  // Each class is known by an atom of its own, from the range class atoms take.
  const WNDCLASSEXA other = ValidClass("Other");
  const ATOM otherAtom = RegisterClassExA(&other);
  EXPECT_GE(otherAtom, 0xC000);
  EXPECT_NE(otherAtom, again);
  UnregisterClassA("Taken", NULL);
  UnregisterClassA("Other", NULL);
}

// ---- Creating windows ----

TEST_F(WindowTest, DemoOuterSizeGivesAn800By600ClientAreaWithTheTitle) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  char title[64];
  EXPECT_EQ(GetWindowTextA(window, title, sizeof title), static_cast<int>(strlen(kTitle)));
  EXPECT_STREQ(title, kTitle);

  // What the X server holds: no window manager, so the X window is the client area.
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  EXPECT_EQ(server->Size(xWindow), (e2e::WindowSize{800, 600}));
  EXPECT_EQ(server->Title(xWindow), kTitle);
  // Creation sent WM_CREATE; the first show sent WM_SHOWWINDOW and the size.
  const std::vector<UINT> expected = {WM_CREATE, WM_SHOWWINDOW, WM_SIZE};
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(received[2].lParam, MAKELPARAM(800, 600));
}

// A window made with the outer size AdjustWindowRectEx gives has exactly the client area
// asked for, whatever the style; the frame surrounds the client and a menu bar adds only
// above it.
TEST_F(WindowTest, AdjustedOuterSizeGivesTheClientAreaAskedForInEveryStyle) {
  struct Case {
    const char* what;
    DWORD style, exStyle;
  } cases[] = {
      {"overlapped window", WS_OVERLAPPEDWINDOW, 0},
      {"caption and system menu", WS_CAPTION | WS_SYSMENU, 0},
      {"thin border only", WS_POPUP | WS_BORDER, 0},
      {"bare popup", WS_POPUP, 0},
      {"client edge", WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE},
  };
  ASSERT_NO_FATAL_FAILURE(Register());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT outer = {0, 0, 640, 400};
    ASSERT_TRUE(AdjustWindowRectEx(&outer, c.style, FALSE, c.exStyle));
    EXPECT_LE(outer.left, 0);
    EXPECT_LE(outer.top, outer.left) << "a caption, if any, adds above";
    EXPECT_EQ(outer.right - 640, -outer.left) << "the side frames are equal";
    EXPECT_EQ(outer.bottom - 400, -outer.left) << "the bottom frame is the side frame";
    RECT withMenu = {0, 0, 640, 400};
    ASSERT_TRUE(AdjustWindowRectEx(&withMenu, c.style, TRUE, c.exStyle));
    EXPECT_LT(withMenu.top, outer.top) << "a menu bar adds above";
    EXPECT_EQ(withMenu.bottom, outer.bottom);
    EXPECT_EQ(withMenu.left, outer.left);

    HWND window = CreateWindowExA(c.exStyle, kClass, kTitle, c.style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left,
                                  outer.bottom - outer.top, NULL, NULL, GetModuleHandleA(NULL),
                                  NULL);
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    RECT client, frame;
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(GetWindowRect(window, &frame));
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 400);
    EXPECT_EQ(frame.right - frame.left, outer.right - outer.left);
    EXPECT_EQ(frame.bottom - frame.top, outer.bottom - outer.top);
    DestroyWindow(window);
  }
  EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
}

// The frames the platform draws at 96 dots per inch: a sizing frame of 4 plus a padded
// border of 4, a caption of 23, a menu bar of 20, a thin border of 1, a client edge of 2.
TEST(FrameMetrics, AdjustWindowRectGivesThePlatformsFrames) {
  struct Case {
    const char* what;
    DWORD style, exStyle;
    BOOL menu;
    RECT expected;  // for the client rectangle {0, 0, 800, 600}
  } cases[] = {
      {"overlapped window", WS_OVERLAPPEDWINDOW, 0, FALSE, {-8, -31, 808, 608}},
      {"overlapped window with a menu", WS_OVERLAPPEDWINDOW, 0, TRUE, {-8, -51, 808, 608}},
      {"overlapped window, client edge", WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE, FALSE,
       {-10, -33, 810, 610}},
      {"thin border", WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 801, 601}},
      {"caption without a sizing frame", WS_CAPTION | WS_SYSMENU, 0, FALSE, {-3, -26, 803, 603}},
      {"dialog frame without a caption", WS_POPUP | WS_DLGFRAME, 0, FALSE, {-3, -3, 803, 603}},
      {"AdjustWindowRect's menu bar", WS_CAPTION, 0, TRUE, {-3, -46, 803, 603}},
      {"bare popup", WS_POPUP, 0, FALSE, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    RECT r = {0, 0, 800, 600};
    if (c.exStyle == 0)
      ASSERT_TRUE(AdjustWindowRect(&r, c.style, c.menu)) << c.what;
    else
      ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle)) << c.what;
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
  }
}

TEST(FrameMetrics, GetSystemMetricsGivesTheSameFrames) {
  const struct {
    int index, expected;
  } cases[] = {
      {SM_CYCAPTION, 23},    {SM_CXBORDER, 1},      {SM_CYBORDER, 1},  {SM_CXFIXEDFRAME, 3},
      {SM_CYFIXEDFRAME, 3},  {SM_CXFRAME, 4},       {SM_CYFRAME, 4},   {SM_CXPADDEDBORDER, 4},
      {SM_CYMENU, 20},       {SM_CXEDGE, 2},        {SM_CYEDGE, 2},    {-1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.expected) << "index " << c.index;
}

// The screen's size is the X screen's: the harness's servers are 1280 x 1024.
TEST_F(WindowTest, ScreenMetricsAreTheDisplaysSize) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
}

// Starting video points the X input method at an empty compose table for the while, and
// leaves the program's environment as it found it, set or unset.
TEST_F(WindowTest, StartingVideoLeavesTheComposeVariableAsItWas) {
  struct Case {
    const char* value;  // null: unset
    const char* proves;
  } cases[] = {
      {"/tmp/my-compose", "a value of the program's own is put back"},
      {nullptr, "an unset variable stays unset"},
  };
  for (const Case& c : cases) {
    win::ShutdownWindowSystem();  // the next window starts video afresh
    if (c.value)
      setenv("XCOMPOSEFILE", c.value, 1);
    else
      unsetenv("XCOMPOSEFILE");
    HWND window = Open();
    ASSERT_NE(window, nullptr) << c.proves;
    const char* now = std::getenv("XCOMPOSEFILE");
    if (c.value)
      EXPECT_STREQ(now, c.value) << c.proves;
    else
      EXPECT_EQ(now, nullptr) << c.proves;
    DestroyWindow(window);
    UnregisterClassA(kClass, GetModuleHandleA(NULL));
  }
  unsetenv("XCOMPOSEFILE");
}

// The layer's settings for SDL give way to the user's own: a demo lets the screen saver run
// unless SDL_VIDEO_ALLOW_SCREENSAVER=0 says otherwise.
TEST_F(WindowTest, TheUsersSdlSettingsWinOverTheLayers) {
  const struct {
    const char* value;  // null: unset
    bool screenSaver;
  } cases[] = {{nullptr, true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    win::ShutdownWindowSystem();  // the next window starts video afresh
    if (c.value)
      setenv("SDL_VIDEO_ALLOW_SCREENSAVER", c.value, 1);
    else
      unsetenv("SDL_VIDEO_ALLOW_SCREENSAVER");
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SDL_IsScreenSaverEnabled() == SDL_TRUE, c.screenSaver);
    DestroyWindow(window);
    UnregisterClassA(kClass, GetModuleHandleA(NULL));
  }
  win::ShutdownWindowSystem();
  unsetenv("SDL_VIDEO_ALLOW_SCREENSAVER");
}

TEST_F(WindowTest, UnknownClassOrFailedCreateGivesNoWindow) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 816, 639, NULL, NULL, NULL, NULL),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  ASSERT_NO_FATAL_FAILURE(Register());
  EXPECT_EQ(CreateWindowExA(0, kClass, kTitle, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, NULL, NULL,
                            NULL, NULL),
            nullptr)
      << "a child window needs a parent";
  UnregisterClassA(kClass, GetModuleHandleA(NULL));
  failCreate = true;  // WM_CREATE answers -1
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Count(WM_DESTROY), 1) << "a refused window is destroyed";
  EXPECT_EQ(server->WaitForWindow(kTitle, e2e::Millis{200}), 0u) << "nothing was mapped";
}

// WM_CREATE's CREATESTRUCTA holds the arguments CreateWindowExA was given; a window placed
// by its caller has its outer frame there, the client area inside it by the frame's insets.
TEST_F(WindowTest, CreateStructCarriesTheArgumentsAndTheFrameGoesWhereAsked) {
  ASSERT_NO_FATAL_FAILURE(Register());
  int param = 0;
  const DWORD style = WS_OVERLAPPEDWINDOW, exStyle = WS_EX_CLIENTEDGE;
  HWND window = CreateWindowExA(exStyle, kClass, kTitle, style, 30, 40, 500, 300, NULL, NULL,
                                GetModuleHandleA(NULL), &param);
  ASSERT_NE(window, nullptr);
  windows.push_back(window);
  EXPECT_EQ(created.x, 30);
  EXPECT_EQ(created.y, 40);
  EXPECT_EQ(created.cx, 500);
  EXPECT_EQ(created.cy, 300);
  EXPECT_EQ(static_cast<DWORD>(created.style), style);
  EXPECT_EQ(created.dwExStyle, exStyle);
  EXPECT_EQ(created.lpCreateParams, &param);
  EXPECT_EQ(created.hInstance, GetModuleHandleA(NULL));
  EXPECT_EQ(createdName, kTitle);
  EXPECT_EQ(createdClass, kClass);
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "it was hidden";
  EXPECT_TRUE(ShowWindow(window, SW_SHOW)) << "it was visible";
  // The frame: a sizing frame of 8 and a client edge of 2 each side, and a caption of 23.
  RECT frame, client;
  ASSERT_TRUE(GetWindowRect(window, &frame));
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(frame.left, 30);
  EXPECT_EQ(frame.top, 40);
  EXPECT_EQ(frame.right, 530);
  EXPECT_EQ(frame.bottom, 340);
  EXPECT_EQ(client.right, 500 - 2 * 10);
  EXPECT_EQ(client.bottom, 300 - 10 - 33);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  const ScreenPoint origin = WindowOrigin(server->connection(), xWindow);
  EXPECT_EQ(origin.x, 30 + 10);
  EXPECT_EQ(origin.y, 40 + 33);
  DestroyWindow(window);
  // A CW_USEDEFAULT width leaves the size to the layer: a 640 x 480 client area.
  window = CreateWindowExA(0, kClass, kTitle, style, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, GetModuleHandleA(NULL), NULL);
  ASSERT_NE(window, nullptr);
  windows.push_back(window);
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
}

// WS_VISIBLE shows a window as it is made (minimised with WS_MINIMIZE); showing and hiding
// send WM_SHOWWINDOW saying which, and ShowWindow answers whether it was visible before.
TEST_F(WindowTest, ShowingAndHidingSendWmShowWindow) {
  ASSERT_NO_FATAL_FAILURE(Register());
  const struct {
    const char* what;
    DWORD style;
    bool iconic;
  } cases[] = {
      {"visible", WS_OVERLAPPEDWINDOW | WS_VISIBLE, false},
      {"visible and minimised", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    HWND window = CreateWindowExA(0, kClass, kTitle, c.style, CW_USEDEFAULT, CW_USEDEFAULT, 300,
                                  200, NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(IsIconic(window) != FALSE, c.iconic);
    ASSERT_EQ(Recorded(WM_SHOWWINDOW).size(), 1u);
    EXPECT_EQ(Recorded(WM_SHOWWINDOW)[0].wParam, static_cast<WPARAM>(TRUE));
    const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
    ASSERT_NE(xWindow, 0u) << "not on the screen";
    received.clear();
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(e2e::WaitUntil([&] { return !server->Viewable(xWindow); })) << "still on the screen";
    ASSERT_EQ(Recorded(WM_SHOWWINDOW).size(), 1u);
    EXPECT_EQ(Recorded(WM_SHOWWINDOW)[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_FALSE(ShowWindow(window, SW_HIDE)) << "hidden already";
    DestroyWindow(window);
  }
}

TEST_F(WindowTest, UnregisterClassAFailsWhileTheClassHasWindows) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassA(kClass, NULL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
}

// ---- The queue's order and painting ----

TEST_F(WindowTest, PostedMessagesComeFirstThenQuitThenPaint) {
  paintAnswer = PaintAnswer::Nothing;
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_USER, 1, 0);
  PostMessageA(window, WM_USER, 2, 0);
  PostQuitMessage(42);
  // The pointer may wander into the new window meanwhile: its input is queued too, and
  // is passed over here.
  auto next = [](MSG* msg, UINT remove) {
    while (PeekMessageA(msg, NULL, 0, 0, remove)) {
      if (msg->message < WM_MOUSEFIRST || msg->message > WM_MOUSELAST) return true;
      PeekMessageA(msg, NULL, msg->message, msg->message, PM_REMOVE);
    }
    return false;
  };
  MSG msg;
  ASSERT_TRUE(next(&msg, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(next(&msg, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u) << "posted messages keep their order";
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT)) << "WM_QUIT is past the range";
  ASSERT_TRUE(next(&msg, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT)) << "PM_NOREMOVE leaves it";
  ASSERT_TRUE(next(&msg, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(msg.hwnd, nullptr);
  ASSERT_TRUE(next(&msg, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT)) << "paint comes when nothing else waits";
  EXPECT_EQ(msg.hwnd, window);
  MSG untouched = {};
  untouched.message = WM_APP;
  ValidateRect(window, NULL);
  EXPECT_FALSE(PeekMessageA(&untouched, NULL, WM_PAINT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(untouched.message, static_cast<UINT>(WM_APP)) << "an empty queue leaves msg alone";
}

// The filters of PeekMessageA: a window, or -1 for the thread's own messages (posted to no
// window); and a range of messages that holds both its ends. PM_NOREMOVE leaves what it
// finds where it was.
TEST_F(WindowTest, PeekMessageTakesOnlyWhatItsFiltersLetThrough) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  Drain();
  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(NULL, WM_USER + 1, 2, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 3, 0));
  const HWND threadOnly = reinterpret_cast<HWND>(-1);
  const struct {
    const char* what;
    HWND filter;
    UINT first, last;
    WPARAM found;  // the posted message's wParam; 0 for none
  } cases[] = {
      {"any window: the oldest", NULL, WM_USER, WM_USER + 9, 1},
      {"the thread's own", threadOnly, WM_USER, WM_USER + 9, 2},
      {"the window's, past the thread's", window, WM_USER + 1, WM_USER + 9, 3},
      {"the range holds its first end", NULL, WM_USER + 1, WM_USER + 2, 2},
      {"the range holds its last end", NULL, WM_USER + 2, WM_USER + 2, 3},
      {"nothing of the window's in range", window, WM_USER + 1, WM_USER + 1, 0},
      {"nothing in range", NULL, WM_USER + 3, WM_USER + 9, 0},
      {"a range from 0 ends at its last end", threadOnly, 0, WM_USER, 0},
  };
  for (const auto& c : cases) {
    MSG msg = {};
    const BOOL found = PeekMessageA(&msg, c.filter, c.first, c.last, PM_NOREMOVE);
    EXPECT_EQ(found != FALSE, c.found != 0) << c.what;
    if (found && c.found != 0) {
      EXPECT_EQ(msg.wParam, c.found) << c.what;
      EXPECT_EQ(msg.hwnd, c.found == 2 ? nullptr : window) << c.what;
    }
  }
  MSG msg;
  for (WPARAM expected : {1, 2, 3}) {
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_USER, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(msg.wParam, expected) << "taken in the order posted";
  }
  EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_USER, WM_USER + 9, PM_REMOVE));

  // WM_PAINT, too, comes only for the filter's window.
  HWND other = CreateWindowExA(0, kClass, "other window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, NULL, NULL,
                               GetModuleHandleA(NULL), NULL);
  ASSERT_NE(other, nullptr);
  windows.push_back(other);
  Drain();
  ASSERT_TRUE(InvalidateRect(other, NULL, FALSE));
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "another's paint";
  ASSERT_TRUE(PeekMessageA(&msg, other, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, other);
}

// GetMessageA waits for a message its filters let through, removes it, and says FALSE for
// WM_QUIT alone, -1 for no MSG to fill. Each call is preceded by a look that the message is
// there, so a filter that let nothing through fails here instead of waiting forever.
TEST_F(WindowTest, GetMessageAIsFalseForQuitAndTrueForTheRest) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  Drain();
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 4, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER, 5, 0));
  PostQuitMessage(9);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(GetMessageA(&msg, NULL, WM_USER, WM_USER), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER)) << "past the older one out of range";
  EXPECT_EQ(msg.wParam, 5u);
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_EQ(GetMessageA(&msg, NULL, WM_QUIT, WM_QUIT), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE)) << "taken";
  EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "taken";
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_USER + 1, WM_USER + 1, PM_REMOVE)) << "left waiting";
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_EQ(GetMessageA(nullptr, NULL, 0, 0), -1);
}

// TranslateMessage types what a key press types: the character comes next, as WM_CHAR (or
// WM_SYSCHAR for a system key) with the key's lParam. It answers TRUE for every key message,
// typed or not, and FALSE for any other message.
TEST_F(WindowTest, TranslateMessageTypesTheCharacterOfAPress) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  Drain();
  const struct {
    const char* what;
    UINT message;
    WPARAM key;
    UINT typed;  // 0: nothing
    WPARAM character;
  } cases[] = {
      {"A without Shift", WM_KEYDOWN, 'A', WM_CHAR, 'a'},
      {"Z without Shift", WM_KEYDOWN, 'Z', WM_CHAR, 'z'},
      {"7", WM_KEYDOWN, '7', WM_CHAR, '7'},
      {"Return", WM_KEYDOWN, VK_RETURN, WM_CHAR, '\r'},
      {"Backspace", WM_KEYDOWN, VK_BACK, WM_CHAR, '\b'},
      {"Tab", WM_KEYDOWN, VK_TAB, WM_CHAR, '\t'},
      {"Escape", WM_KEYDOWN, VK_ESCAPE, WM_CHAR, 0x1B},
      {"Space", WM_KEYDOWN, VK_SPACE, WM_CHAR, ' '},
      {"keypad 0", WM_KEYDOWN, VK_NUMPAD0, WM_CHAR, '0'},
      {"keypad 9", WM_KEYDOWN, VK_NUMPAD0 + 9, WM_CHAR, '9'},
      {"keypad *", WM_KEYDOWN, VK_MULTIPLY, WM_CHAR, '*'},
      {"keypad +", WM_KEYDOWN, VK_ADD, WM_CHAR, '+'},
      {"keypad -", WM_KEYDOWN, VK_SUBTRACT, WM_CHAR, '-'},
      {"keypad .", WM_KEYDOWN, VK_DECIMAL, WM_CHAR, '.'},
      {"keypad /", WM_KEYDOWN, VK_DIVIDE, WM_CHAR, '/'},
      {"Alt+A", WM_SYSKEYDOWN, 'A', WM_SYSCHAR, 'a'},
      {"F1 types nothing", WM_KEYDOWN, VK_F1, 0, 0},
      {"Shift types nothing", WM_KEYDOWN, VK_SHIFT, 0, 0},
      {"a release types nothing", WM_KEYUP, 'A', 0, 0},
      {"a system key's release types nothing", WM_SYSKEYUP, 'A', 0, 0},
  };
  const LPARAM lParam = 0x001E0001;
  for (const auto& c : cases) {
    const MSG key = {window, c.message, c.key, lParam, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key)) << c.what;
    MSG msg;
    const BOOL typed = PeekMessageA(&msg, NULL, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE);
    EXPECT_EQ(typed != FALSE, c.typed != 0) << c.what;
    if (!typed || c.typed == 0) continue;
    EXPECT_EQ(msg.message, c.typed) << c.what;
    EXPECT_EQ(msg.wParam, c.character) << c.what;
    EXPECT_EQ(msg.lParam, lParam) << c.what;
    EXPECT_EQ(msg.hwnd, window) << c.what;
  }
  const MSG other = {window, WM_USER, 'A', 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMessage(&other));
  EXPECT_FALSE(TranslateMessage(nullptr));
}

// A handle that no longer names a window: the calls fail, saying so.
// A window another client destroys goes through the platform's destroy sequence, and it
// alone: the thread's other windows stay.
TEST_F(WindowTest, AWindowAnotherClientDestroysGoesAlone) {
  HWND lost = nullptr;
  e2e::WindowId xLost = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&lost, &xLost));
  HWND kept = CreateWindowExA(0, kClass, "kept window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, NULL, NULL,
                              GetModuleHandleA(NULL), NULL);
  ASSERT_NE(kept, nullptr);
  windows.push_back(kept);
  ASSERT_NE(server->WaitForWindow("kept window"), 0u);
  Drain();
  received.clear();
  DestroyFromOutside(server->connection(), xLost);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(lost); })) << "the lost window stayed";
  EXPECT_EQ(Count(WM_DESTROY), 1);
  EXPECT_TRUE(IsWindow(kept)) << "the other window went too";
}

TEST_F(WindowTest, CallsOnAWindowThatIsGoneFailWithAnInvalidHandle) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
  ASSERT_TRUE(DestroyWindow(window));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_REMOVE))
      << "what was posted to the window went with it";
  RECT rect = {0, 0, 10, 10};
  const struct {
    const char* what;
    std::function<BOOL()> call;
  } cases[] = {
      {"PostMessageA", [&] { return PostMessageA(window, WM_USER, 0, 0); }},
      {"SendMessageA", [&] { return static_cast<BOOL>(SendMessageA(window, WM_USER, 0, 0)); }},
      {"DestroyWindow", [&] { return DestroyWindow(window); }},
      {"GetClientRect", [&] { return GetClientRect(window, &rect); }},
      {"GetWindowRect", [&] { return GetWindowRect(window, &rect); }},
      {"SetWindowTextA", [&] { return SetWindowTextA(window, "x"); }},
      {"InvalidateRect", [&] { return InvalidateRect(window, NULL, FALSE); }},
      {"ValidateRect", [&] { return ValidateRect(window, NULL); }},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
  }
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
}

TEST_F(WindowTest, PaintRepeatsUntilValidated) {
  struct Case {
    const char* what;
    PaintAnswer answer;
    int paintsAfterFive;  // WM_PAINT messages dispatched in five passes of the loop
  } cases[] = {
      {"a procedure that ignores WM_PAINT gets it again and again", PaintAnswer::Nothing, 5},
      {"BeginPaint and EndPaint validate", PaintAnswer::BeginEnd, 1},
      {"DefWindowProcA validates", PaintAnswer::Default, 1},
      {"ValidateRect validates", PaintAnswer::Validate, 1},
  };
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    paintAnswer = c.answer;
    InvalidateRect(window, NULL, TRUE);
    received.clear();
    for (int pass = 0; pass < 5; ++pass) {
      MSG msg;
      // X events (exposure) may arrive meanwhile; take what is there, up to the paint.
      while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        if (msg.message == WM_PAINT) break;
      }
    }
    EXPECT_EQ(Count(WM_PAINT), c.paintsAfterFive) << c.what;
    paintAnswer = PaintAnswer::BeginEnd;
    UpdateWindow(window);  // validate what is left before the next case
  }
}

TEST_F(WindowTest, BeginPaintReportsTheUpdateRectangleAndErases) {
  paintAnswer = PaintAnswer::Nothing;
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  ValidateRect(window, NULL);
  const RECT part = {10, 20, 30, 40};
  InvalidateRect(window, &part, TRUE);
  received.clear();
  PAINTSTRUCT paint;
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(paint.rcPaint.left, 10);
  EXPECT_EQ(paint.rcPaint.bottom, 40);
  EXPECT_EQ(Count(WM_ERASEBKGND), 1);
  EXPECT_FALSE(paint.fErase) << "the default procedure reported the background erased";
  EndPaint(window, &paint);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));

  // The rectangle grows to the bounds of what is invalidated, and an erase asked for once
  // stays asked for.
  const RECT other = {50, 60, 70, 80};
  InvalidateRect(window, &part, TRUE);
  InvalidateRect(window, &other, FALSE);
  received.clear();
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(paint.rcPaint.left, 10);
  EXPECT_EQ(paint.rcPaint.top, 20);
  EXPECT_EQ(paint.rcPaint.right, 70);
  EXPECT_EQ(paint.rcPaint.bottom, 80);
  EXPECT_EQ(Count(WM_ERASEBKGND), 1);
  EndPaint(window, &paint);
  InvalidateRect(window, &part, FALSE);
  received.clear();
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(Count(WM_ERASEBKGND), 0) << "no erase asked for";
  EndPaint(window, &paint);
  EXPECT_TRUE(ValidateRect(window, NULL)) << "nothing left to validate is no failure";
  EXPECT_EQ(BeginPaint(window, NULL), nullptr) << "no paint record to fill";

  // GetUpdateRect erases only what was invalidated for erasing, and what it erased
  // BeginPaint does not erase again.
  InvalidateRect(window, &part, FALSE);
  received.clear();
  EXPECT_TRUE(GetUpdateRect(window, &update, TRUE));
  EXPECT_EQ(Count(WM_ERASEBKGND), 0) << "invalidated without erasing";
  InvalidateRect(window, &part, TRUE);
  EXPECT_TRUE(GetUpdateRect(window, &update, TRUE));
  EXPECT_EQ(Count(WM_ERASEBKGND), 1);
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(Count(WM_ERASEBKGND), 1) << "erased once already";
  EndPaint(window, &paint);

  // Validating everything also drops an erase that was asked for.
  InvalidateRect(window, &part, TRUE);
  ValidateRect(window, NULL);
  InvalidateRect(window, &part, FALSE);
  received.clear();
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(Count(WM_ERASEBKGND), 0) << "the erase went with what was validated";
  EndPaint(window, &paint);
}

// ValidateRect takes away what it covers where a rectangle remains, and GetUpdateRect gives
// the bounds of what is left: a hole leaves them as they were. InvalidateRect without a
// window invalidates every window.
TEST_F(WindowTest, ValidateRectLeavesTheBoundsOfWhatRemains) {
  paintAnswer = PaintAnswer::Nothing;
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const struct {
    const char* what;
    RECT validated;
    bool remains;
    RECT update;
  } cases[] = {
      {"a band across the top", {0, 0, 800, 100}, true, {0, 100, 800, 600}},
      {"a band across the bottom", {-5, 500, 805, 600}, true, {0, 0, 800, 500}},
      {"a band down the left", {0, 0, 300, 600}, true, {300, 0, 800, 600}},
      {"a band down the right", {700, -5, 800, 605}, true, {0, 0, 700, 600}},
      {"a hole in the middle", {100, 100, 200, 200}, true, {0, 0, 800, 600}},
      {"all of it", {-1, -1, 801, 601}, false, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ValidateRect(window, NULL);
    ASSERT_TRUE(InvalidateRect(NULL, NULL, FALSE)) << c.what;
    RECT update;
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE)) << c.what << ": all windows";
    EXPECT_EQ(update.right, 800) << c.what;
    ASSERT_TRUE(ValidateRect(window, &c.validated)) << c.what;
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE) != FALSE, c.remains) << c.what;
    EXPECT_EQ(update.left, c.update.left) << c.what;
    EXPECT_EQ(update.top, c.update.top) << c.what;
    EXPECT_EQ(update.right, c.update.right) << c.what;
    EXPECT_EQ(update.bottom, c.update.bottom) << c.what;
  }
}

// What InvalidateRect adds to the update region is cut to the client area: nothing of the
// window lies outside it to be painted.
TEST_F(WindowTest, InvalidateRectIsCutToTheClientArea) {
  paintAnswer = PaintAnswer::Nothing;
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const struct {
    const char* what;
    RECT invalidated;
    bool needsPaint;
    RECT update;
  } cases[] = {
      {"inside", {10, 20, 30, 40}, true, {10, 20, 30, 40}},
      {"over the bottom right corner", {700, 500, 900, 700}, true, {700, 500, 800, 600}},
      {"over the top left corner", {-50, -40, 20, 30}, true, {0, 0, 20, 30}},
      {"left of it", {-50, 10, 0, 20}, false, {0, 0, 0, 0}},
      {"below it", {10, 600, 20, 650}, false, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ValidateRect(window, NULL);
    ASSERT_TRUE(InvalidateRect(window, &c.invalidated, FALSE)) << c.what;
    RECT update;
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE) != FALSE, c.needsPaint) << c.what;
    EXPECT_EQ(update.left, c.update.left) << c.what;
    EXPECT_EQ(update.top, c.update.top) << c.what;
    EXPECT_EQ(update.right, c.update.right) << c.what;
    EXPECT_EQ(update.bottom, c.update.bottom) << c.what;
  }
}

// UpdateWindow sends WM_PAINT straight to the procedure, and only when something needs it.
TEST_F(WindowTest, UpdateWindowPaintsAtOnceOnlyWhatNeedsIt) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  ValidateRect(window, NULL);
  received.clear();
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Count(WM_PAINT), 0) << "nothing to paint";
  InvalidateRect(window, NULL, FALSE);
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Count(WM_PAINT), 1) << "painted before UpdateWindow returned";
  EXPECT_FALSE(GetUpdateRect(window, NULL, FALSE));
  // Nothing of a hidden window shows, so nothing of it is painted.
  ShowWindow(window, SW_HIDE);
  InvalidateRect(window, NULL, FALSE);
  received.clear();
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Count(WM_PAINT), 0) << "a hidden window painted";
}

// ---- Closing ----

const std::vector<UINT> kCloseSequence = {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY,
                                          WM_QUIT};

std::vector<UINT> CloseMessages() {
  std::vector<UINT> sequence;
  for (UINT m : Messages())
    if (m == WM_SYSCOMMAND || m == WM_CLOSE || m == WM_DESTROY || m == WM_NCDESTROY ||
        m == WM_QUIT)
      sequence.push_back(m);
  return sequence;
}

TEST_F(WindowTest, CloseRequestClosesThroughTheDefaultProcedureAndQuits) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  received.clear();
  ASSERT_TRUE(server->Close(xWindow));  // WM_DELETE_WINDOW, as a window manager sends it
  ASSERT_TRUE(PumpUntil(QuitSeen));
  EXPECT_EQ(CloseMessages(), kCloseSequence);
  EXPECT_EQ(received.front().wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_EQ(received.back().wParam, 7u) << "WM_QUIT carries PostQuitMessage's code";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(e2e::WaitUntil([&] { return !server->Exists(xWindow); }));
}

TEST_F(WindowTest, SigintAndSigtermCloseTheWindowTheSameWay) {
  for (int signal : {SIGINT, SIGTERM}) {
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    received.clear();
    std::raise(signal);
    ASSERT_TRUE(PumpUntil(QuitSeen)) << "signal " << signal;
    EXPECT_EQ(CloseMessages(), kCloseSequence) << "signal " << signal;
    EXPECT_FALSE(IsWindow(window));
    UnregisterClassA(kClass, GetModuleHandleA(NULL));
  }
}

// ---- Resizing and minimising ----

TEST_F(WindowTest, ResizeReportsTheNewClientSize) {
  struct Case {
    const char* what;
    UINT classStyle;
    int width, height;
    bool repaint;
    RECT invalidated;  // by the size change: all of it under a redraw style that applies
  } cases[] = {
      {"growing under CS_HREDRAW | CS_VREDRAW repaints", CS_HREDRAW | CS_VREDRAW, 1000, 700, true,
       {0, 0, 1000, 700}},
      {"shrinking under CS_HREDRAW | CS_VREDRAW repaints", CS_HREDRAW | CS_VREDRAW, 640, 480, true,
       {0, 0, 640, 480}},
      {"growing without redraw styles paints the new strip", 0, 900, 600, true, {800, 0, 900, 600}},
      {"growing taller under CS_HREDRAW paints the new strip", CS_HREDRAW, 800, 700, true,
       {0, 600, 800, 700}},
      {"growing wider under CS_VREDRAW paints the new strip", CS_VREDRAW, 900, 600, true,
       {800, 0, 900, 600}},
      {"narrowing under CS_HREDRAW repaints", CS_HREDRAW, 700, 600, true, {0, 0, 700, 600}},
  };
  for (const Case& c : cases) {
    HWND window = Open(c.classStyle);
    ASSERT_NE(window, nullptr) << c.what;
    const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
    Drain();
    received.clear();
    ASSERT_TRUE(server->Resize(xWindow, c.width, c.height)) << c.what;
    ASSERT_TRUE(PumpUntil([] { return Count(WM_SIZE) > 0; })) << c.what;
    for (const Received& r : received)
      if (r.message == WM_SIZE) {
        EXPECT_EQ(r.wParam, static_cast<WPARAM>(SIZE_RESTORED)) << c.what;
        EXPECT_EQ(r.lParam, MAKELPARAM(c.width, c.height)) << c.what;
      }
    EXPECT_EQ(updateAtSize.left, c.invalidated.left) << c.what;
    EXPECT_EQ(updateAtSize.top, c.invalidated.top) << c.what;
    EXPECT_EQ(updateAtSize.right, c.invalidated.right) << c.what;
    EXPECT_EQ(updateAtSize.bottom, c.invalidated.bottom) << c.what;
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, c.width) << c.what;
    EXPECT_EQ(client.bottom, c.height) << c.what;
    RECT update;
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE) != FALSE || Count(WM_PAINT) > 0, c.repaint)
        << c.what;
    DestroyWindow(window);
    UnregisterClassA(kClass, GetModuleHandleA(NULL));
  }
}

TEST_F(WindowTest, MinimisedWindowHasAnEmptyClientAreaAndNoPaint) {
  paintAnswer = PaintAnswer::Nothing;
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  received.clear();
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 0);
  EXPECT_EQ(client.bottom - client.top, 0);
  ASSERT_EQ(Count(WM_SIZE), 1);
  EXPECT_EQ(received.back().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_PAINT, WM_PAINT, PM_REMOVE))
      << "nothing of a minimised window is visible to paint";
  const std::uint8_t pixel[4] = {1, 2, 3, 255};
  EXPECT_FALSE(win::PresentImage(window, pixel, 1, 1, 4));

  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsIconic(window));
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_PAINT, WM_PAINT, PM_NOREMOVE));

  // Resized while minimised, the window says nothing of its size until it is restored. The
  // focus, given after the resize, comes after it: once it is here, the resize has been read.
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  ShowWindow(window, SW_MINIMIZE);
  received.clear();
  recordInput = true;
  ASSERT_TRUE(server->Resize(xWindow, 700, 500));
  FocusAway(server->connection());
  Focus(server->connection(), xWindow);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_SETFOCUS) > 0; }));
  EXPECT_EQ(Count(WM_SIZE), 0) << "a size while minimised";
  ShowWindow(window, SW_RESTORE);
  GetClientRect(window, &client);
  const std::vector<Received> sizes = Recorded(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(client.right, client.bottom));
}

// ---- Presenting pixels ----

TEST_F(WindowTest, PresentPutsRgbaPixelsIntoTheClientAreaStretched) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  // 2 x 2 image, one colour a quadrant, bytes R, G, B, A; pitch wider than the row.
  const std::uint8_t image[2][12] = {{255, 0, 0, 255, 0, 255, 0, 255, 9, 9, 9, 9},
                                     {0, 0, 255, 255, 255, 255, 255, 255, 9, 9, 9, 9}};
  ASSERT_TRUE(win::PresentImage(window, image, 2, 2, 12));
  const auto captured = server->WaitForImage(xWindow, [](const e2e::Image& shot) {
    return !shot.empty() && shot.at(0, 0) == e2e::Rgb{255, 0, 0};
  });
  ASSERT_TRUE(captured.has_value());
  struct Probe {
    int x, y;
    e2e::Rgb colour;
  } probes[] = {
      {0, 0, {255, 0, 0}},     {399, 299, {255, 0, 0}},     {400, 0, {0, 255, 0}},
      {799, 299, {0, 255, 0}}, {0, 300, {0, 0, 255}},       {399, 599, {0, 0, 255}},
      {400, 300, {255, 255, 255}}, {799, 599, {255, 255, 255}},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(captured->at(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y << ": "
                                                << e2e::ToString(captured->at(p.x, p.y));
}

TEST_F(WindowTest, PresentRefusesAFrameWithNoPixelsToShow) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const std::uint8_t pixels[8] = {1, 2, 3, 255, 4, 5, 6, 255};
  const struct {
    const char* what;
    const void* pixels;
    int width, height, pitch;
    bool shown;
  } cases[] = {
      {"no pixels", nullptr, 2, 1, 8, false},
      {"no width", pixels, 0, 1, 8, false},
      {"no height", pixels, 2, 0, 8, false},
      {"rows shorter than the width", pixels, 2, 1, 7, false},
      {"two pixels", pixels, 2, 1, 8, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win::PresentImage(window, c.pixels, c.width, c.height, c.pitch), c.shown) << c.what;
  EXPECT_FALSE(win::PresentImage(reinterpret_cast<HWND>(0x4), pixels, 2, 1, 8)) << "no window";
}

// While WM_DESTROY runs the window is on its way out: it can take no frame any more, though
// it could just before.
struct DuringDestroy {
  bool seen = false, canPresent = true, presented = true;
} duringDestroy;

LRESULT CALLBACK PresentOnDestroyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    const std::uint8_t pixel[4] = {1, 2, 3, 255};
    duringDestroy = {true, win::CanPresent(window) != FALSE,
                     win::PresentImage(window, pixel, 1, 1, 4)};
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WindowTest, NoFrameCanBePresentedWhileTheWindowIsDestroyed) {
  WNDCLASSEXA wc = ValidClass("PresentOnDestroy");
  wc.lpfnWndProc = PresentOnDestroyProc;
  wc.hInstance = GetModuleHandleA(NULL);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND window = CreateWindowExA(0, "PresentOnDestroy", "present on destroy",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                200, 100, NULL, NULL, wc.hInstance, NULL);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(win::CanPresent(window)) << "before";
  duringDestroy = {};
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(duringDestroy.seen);
  EXPECT_FALSE(duringDestroy.canPresent) << "CanPresent in WM_DESTROY";
  EXPECT_FALSE(duringDestroy.presented) << "PresentImage in WM_DESTROY";
  EXPECT_TRUE(UnregisterClassA("PresentOnDestroy", wc.hInstance));
}

TEST_F(WindowTest, PresentAtClientSizeCopiesEveryPixel) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  std::vector<std::uint8_t> image(800 * 600 * 4);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      std::uint8_t* p = &image[(y * 800 + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  ASSERT_TRUE(win::PresentImage(window, image.data(), 800, 600, 800 * 4));
  const auto captured = server->WaitForImage(xWindow, [](const e2e::Image& shot) {
    return !shot.empty() && shot.at(799, 599) == e2e::Rgb{799 & 255, 599 & 255, (799 ^ 599) & 255};
  });
  ASSERT_TRUE(captured.has_value());
  int wrong = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const e2e::Rgb expected{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                              static_cast<std::uint8_t>(x ^ y)};
      wrong += !(captured->at(x, y) == expected);
    }
  EXPECT_EQ(wrong, 0);
}

// The same pixels presented again with one row more: the new row shows, stretched over the
// lower half, though the row the two frames share did not change.
TEST_F(WindowTest, PresentOfTheSamePixelsWithMoreRowsShowsTheNewRow) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  const std::uint8_t image[2][8] = {{255, 0, 0, 255, 255, 0, 0, 255},
                                    {0, 0, 255, 255, 0, 0, 255, 255}};
  const e2e::Rgb red{255, 0, 0}, blue{0, 0, 255};
  ASSERT_TRUE(win::PresentImage(window, image, 2, 1, 8));
  ASSERT_TRUE(server->WaitForImage(xWindow, [&](const e2e::Image& shot) {
    return !shot.empty() && shot.at(400, 100) == red && shot.at(400, 500) == red;
  })) << "one red row over the whole window";
  ASSERT_TRUE(win::PresentImage(window, image, 2, 2, 8));
  EXPECT_TRUE(server->WaitForImage(xWindow, [&](const e2e::Image& shot) {
    return !shot.empty() && shot.at(400, 100) == red && shot.at(400, 500) == blue;
  })) << "the second row never showed";
}

// A frame twice the client size is shown shrunk, each client pixel showing the frame pixel
// nearest its centre; a later change over rows of which only every other one shows reaches
// the window in all the rows that show it.
TEST_F(WindowTest, PresentOfALargerFrameShowsEveryChangeShrunk) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  constexpr int kWidth = 1600, kHeight = 1200;
  std::vector<std::uint8_t> image(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &image[(size_t(y) * kWidth + size_t(x)) * 4];
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = std::uint8_t(x * 3 + y);
      p[3] = 255;
    }
  auto expected = [&](int x, int y) {
    const int column = (2 * x + 1) * kWidth / (2 * 800), row = (2 * y + 1) * kHeight / (2 * 600);
    const std::uint8_t* p = &image[(size_t(row) * kWidth + size_t(column)) * 4];
    return e2e::Rgb{p[0], p[1], p[2]};
  };
  auto matches = [&](const e2e::Image& shot) {
    if (shot.width() != 800 || shot.height() != 600) return false;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        if (!(shot.at(x, y) == expected(x, y))) return false;
    return true;
  };
  ASSERT_TRUE(win::PresentImage(window, image.data(), kWidth, kHeight, kWidth * 4));
  ASSERT_TRUE(server->WaitForImage(xWindow, matches).has_value()) << "the first frame";
  for (int y = 11; y < 31; ++y)
    for (int x = 100; x < 900; ++x)
      for (int c = 0; c < 3; ++c) image[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(c)] ^= 0xFF;
  ASSERT_TRUE(win::PresentImage(window, image.data(), kWidth, kHeight, kWidth * 4));
  EXPECT_TRUE(server->WaitForImage(xWindow, matches).has_value())
      << "the change never showed whole";
}

// A window that another one covered and uncovered has lost what it showed: the next present
// sends the whole frame again, though the frame itself did not change.
TEST_F(WindowTest, PresentAfterAnExposeSendsTheUnchangedFrameWhole) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  const e2e::Rgb colour{10, 200, 30};
  std::vector<std::uint8_t> image(800 * 600 * 4);
  for (size_t i = 0; i < image.size(); i += 4) {
    image[i] = colour.r;
    image[i + 1] = colour.g;
    image[i + 2] = colour.b;
    image[i + 3] = 255;
  }
  auto shownWhole = [&](const e2e::Image& shot) {
    return shot.width() == 800 && shot.height() == 600 &&
           shot.Count([&](e2e::Rgb c) { return c == colour; }) == 800 * 600;
  };
  ASSERT_TRUE(win::PresentImage(window, image.data(), 800, 600, 800 * 4));
  ASSERT_TRUE(server->WaitForImage(xWindow, shownWhole).has_value()) << "the first frame";

  server->RequestRepaint(xWindow);
  const e2e::Image uncovered = server->Capture(xWindow);
  ASSERT_FALSE(uncovered.empty());
  EXPECT_NE(uncovered.at(150, 100), colour) << "the cover left the frame as it was";

  const auto back = server->WaitForImage(xWindow, [&](const e2e::Image& shot) {
    Drain();
    win::PresentImage(window, image.data(), 800, 600, 800 * 4);
    return shownWhole(shot);
  });
  EXPECT_TRUE(back.has_value()) << "the exposed part never got the frame back";
}

// SDL's window surface and an SDL renderer's texture serve displays where our own X11 images
// cannot: each, told the window lost what it showed, sends the whole frame again though the
// frame says nothing changed. The software renderer keeps the texture's row on this display.
TEST_F(WindowTest, SdlPresentersSendTheUnchangedFrameWholeOnceTheWindowLostIt) {
  Register();
  // A frame of the client size (SDL's renderer stretches by rules of its own), one colour a
  // quadrant.
  const e2e::Rgb quadrant[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 0}}};
  std::vector<std::uint8_t> image(800 * 600 * 4);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const e2e::Rgb c = quadrant[y / 300][x / 400];
      std::uint8_t* p = &image[size_t(y * 800 + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  auto shownWhole = [&](const e2e::Image& shot) {
    if (shot.width() != 800 || shot.height() != 600) return false;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        if (!(shot.at(x, y) == quadrant[y / 300][x / 400])) return false;
    return true;
  };
  const struct {
    const char* title;
    std::unique_ptr<win::detail::Presenter> (*make)(win::detail::Window&);
  } rows[] = {{"surface presenter", win::detail::MakeSurfacePresenter},
              {"texture presenter", win::detail::MakeTexturePresenter}};
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    RECT outer = {0, 0, 800, 600};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, kClass, row.title, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                  outer.bottom - outer.top, NULL, NULL, GetModuleHandleA(NULL),
                                  NULL);
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    const e2e::WindowId xWindow = server->WaitForWindow(row.title);
    ASSERT_NE(xWindow, 0u);
    Drain();
    win::detail::Window* record = win::detail::FindWindow(window);
    ASSERT_NE(record, nullptr);
    std::unique_ptr<win::detail::Presenter> presenter = row.make(*record);
    ASSERT_NE(presenter, nullptr);
    win::Frame frame;
    frame.pixels = image.data();
    frame.width = 800;
    frame.height = 600;
    frame.pitch = 800 * 4;
    frame.changed = {0, 0, 800, 600};
    ASSERT_TRUE(presenter->Show(*record, frame));
    ASSERT_TRUE(server->WaitForImage(xWindow, shownWhole).has_value()) << "the first frame";

    server->RequestRepaint(xWindow);
    const e2e::Image uncovered = server->Capture(xWindow);
    ASSERT_FALSE(uncovered.empty());
    EXPECT_FALSE(shownWhole(uncovered)) << "the cover left the frame as it was";

    presenter->Forget();
    frame.changed = {0, 0, 0, 0};
    ASSERT_TRUE(presenter->Show(*record, frame));
    EXPECT_TRUE(server->WaitForImage(xWindow, shownWhole).has_value())
        << "the exposed window never got the frame back";
    presenter.reset();
    DestroyWindow(window);
  }
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
}

// A screen of other than 8 bits a channel keeps other levels of each (16 bits: 5 of red and
// blue, 6 of green; 30 bits: 10 each; an 8-bit true-colour screen: 3, 3 and 2): each byte of
// the frame becomes the nearest level of its channel, and the frame goes through the
// layer's own images (SDL's window surface is never fetched), as on a 24-bit screen: shared
// with the server on the 16- and 30-bit screens, put through the connection on the 8-bit
// one, which has no MIT-SHM.
void PresentShowsEachChannelAtItsNearestLevel(e2e::XServer& server, HWND window,
                                              e2e::WindowId xWindow, const int (&bits)[3]) {
  // Every byte value in every channel: red along x, green along y, blue across both.
  std::vector<std::uint8_t> image(800 * 600 * 4);
  auto byteAt = [](int x, int y) {
    return std::array<int, 3>{x & 255, y & 255, (x + 3 * y) & 255};
  };
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const auto v = byteAt(x, y);
      std::uint8_t* p = &image[size_t(y * 800 + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(v[size_t(c)]);
      p[3] = 255;
    }
  // The level nearest v of a channel of `width` bits, as the harness reads it back (level *
  // 255 / top level).
  auto shown = [](int v, int width) {
    const int top = (1 << width) - 1;
    const long level = std::lround(v * top / 255.0);
    return std::uint8_t(level * 255 / top);
  };
  auto expected = [&](int x, int y) {
    const auto v = byteAt(x, y);
    return e2e::Rgb{shown(v[0], bits[0]), shown(v[1], bits[1]), shown(v[2], bits[2])};
  };
  ASSERT_TRUE(win::PresentImage(window, image.data(), 800, 600, 800 * 4));
  const auto captured = server.WaitForImage(xWindow, [&](const e2e::Image& shot) {
    return shot.width() == 800 && shot.height() == 600 && shot.at(799, 599) == expected(799, 599);
  });
  ASSERT_TRUE(captured.has_value());
  int wrong = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      if (!(captured->at(x, y) == expected(x, y)) && wrong++ < 5)
        ADD_FAILURE() << "at " << x << ", " << y << ": " << e2e::ToString(captured->at(x, y))
                      << " for " << e2e::ToString(expected(x, y));
  EXPECT_EQ(wrong, 0);

  // A change of 3 x 5 pixels, whose rows fill no whole number of the screen's scanline units.
  for (int y = 50; y < 55; ++y)
    for (int x = 101; x < 104; ++x)
      for (int c = 0; c < 3; ++c) image[size_t(y * 800 + x) * 4 + size_t(c)] ^= 0xFF;
  auto changedAt = [&](int x, int y) {
    if (x < 101 || x >= 104 || y < 50 || y >= 55) return expected(x, y);
    const auto v = byteAt(x, y);
    return e2e::Rgb{shown(v[0] ^ 0xFF, bits[0]), shown(v[1] ^ 0xFF, bits[1]),
                    shown(v[2] ^ 0xFF, bits[2])};
  };
  ASSERT_TRUE(win::PresentImage(window, image.data(), 800, 600, 800 * 4));
  const auto changed = server.WaitForImage(xWindow, [&](const e2e::Image& shot) {
    return shot.width() == 800 && shot.height() == 600 && shot.at(103, 54) == changedAt(103, 54);
  });
  ASSERT_TRUE(changed.has_value()) << "the small change never showed";
  wrong = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      if (!(changed->at(x, y) == changedAt(x, y)) && wrong++ < 5)
        ADD_FAILURE() << "after the change, at " << x << ", " << y << ": "
                      << e2e::ToString(changed->at(x, y)) << " for "
                      << e2e::ToString(changedAt(x, y));
  EXPECT_EQ(wrong, 0);
  const win::detail::Window* record = win::detail::FindWindow(window);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->surface, nullptr) << "the frame went through SDL's window surface";
}

class SixteenBitScreen : public WindowTest {
 protected:
  static void SetUpTestSuite() { StartDisplay({16, true, true, false}); }
};

TEST_F(SixteenBitScreen, PresentShowsEachChannelAtItsNearestLevel) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  PresentShowsEachChannelAtItsNearestLevel(*server, window, xWindow, {5, 6, 5});
}

class ThirtyBitScreen : public WindowTest {
 protected:
  static void SetUpTestSuite() { StartDisplay({30, true, true, false}); }
};

TEST_F(ThirtyBitScreen, PresentShowsEachChannelAtItsNearestLevel) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  PresentShowsEachChannelAtItsNearestLevel(*server, window, xWindow, {10, 10, 10});
}

class EightBitTrueColourScreen : public WindowTest {
 protected:
  static void SetUpTestSuite() { StartDisplay({8, false, true, true}); }
};

TEST_F(EightBitTrueColourScreen, PresentShowsEachChannelAtItsNearestLevel) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  PresentShowsEachChannelAtItsNearestLevel(*server, window, xWindow, {3, 3, 2});
}

// ---- Resources ----

TEST_F(WindowTest, ClassIconFromTheResourceScriptBecomesTheWindowIcon) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  const std::vector<std::uint32_t> icon = WindowIcon(server->connection(), xWindow);
  ASSERT_GE(icon.size(), 2u + 32 * 32);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  auto at = [&](int x, int y) { return icon[2 + y * 32 + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(0, 0), 0x000080u) << "navy tile";
  EXPECT_EQ(at(16, 20), 0xFFFF00u) << "yellow triangle";
  EXPECT_EQ(at(16, 29), 0xFFFFFFu) << "white floor line";

  // A class with only a small icon gives its windows that one.
  WNDCLASSEXA small = ValidClass("SmallIconOnly");
  small.hInstance = GetModuleHandleA(NULL);
  small.hIconSm = LoadIconA(small.hInstance, MAKEINTRESOURCEA(IDI_ICON1));
  ASSERT_NE(RegisterClassExA(&small), 0);
  HWND second = CreateWindowExA(0, "SmallIconOnly", "small icon", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, NULL, NULL, small.hInstance,
                                NULL);
  ASSERT_NE(second, nullptr);
  const e2e::WindowId secondX = server->WaitForWindow("small icon");
  ASSERT_NE(secondX, 0u);
  const std::vector<std::uint32_t> smallIcon = WindowIcon(server->connection(), secondX);
  EXPECT_EQ(smallIcon, icon);
  DestroyWindow(second);
  UnregisterClassA("SmallIconOnly", small.hInstance);
}

// A class's cursor is what the server shows over its windows: the arrow over a window of
// the arrow's class, the cross over one of a class made with IDC_CROSS.
TEST_F(WindowTest, ClassCursorIsShownOverItsWindows) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  const std::vector<std::uint32_t> arrow = CursorImageOver(server->connection(), xWindow, 50, 50);
  ASSERT_GE(arrow.size(), 3u) << "the server shows no cursor";

  WNDCLASSEXA cross = ValidClass("CrossCursor");
  cross.hInstance = GetModuleHandleA(NULL);
  cross.hCursor = LoadCursorA(NULL, IDC_CROSS);
  ASSERT_NE(RegisterClassExA(&cross), 0);
  HWND second = CreateWindowExA(0, "CrossCursor", "cross cursor", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, NULL, NULL, cross.hInstance,
                                NULL);
  ASSERT_NE(second, nullptr);
  const e2e::WindowId secondX = server->WaitForWindow("cross cursor");
  ASSERT_NE(secondX, 0u);
  const std::vector<std::uint32_t> crossImage =
      CursorImageOver(server->connection(), secondX, 50, 50);
  EXPECT_GE(crossImage.size(), 3u);
  EXPECT_NE(crossImage, arrow) << "the cross looks like the arrow";
  DestroyWindow(second);
  UnregisterClassA("CrossCursor", cross.hInstance);
}

// ---- What the window manager, the keyboard and the wheel tell a window ----

size_t FirstIndexOf(UINT message) {
  for (size_t i = 0; i < received.size(); ++i)
    if (received[i].message == message) return i;
  return received.size();
}

// A state change made by the window manager comes as the platform's caption buttons make
// it: WM_SYSCOMMAND with the command first, then WM_SIZE saying the new state, the last one
// with the new client size (none when minimised).
TEST_F(WindowTest, WindowManagerStateChangesComeAsSystemCommandsThenSizes) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  struct Case {
    const char* what;
    std::function<void()> act;
    WPARAM command;
    WPARAM sizeKind;
    int width, height;
  } cases[] = {
      {"maximised", [&] { SetMaximised(server->connection(), xWindow, true, 1280, 1024); },
       SC_MAXIMIZE, SIZE_MAXIMIZED, 1280, 1024},
      {"restored from maximised", [&] { SetMaximised(server->connection(), xWindow, false, 800, 600); },
       SC_RESTORE, SIZE_RESTORED, 800, 600},
      {"minimised", [&] { ASSERT_TRUE(server->Minimise(xWindow)); }, SC_MINIMIZE, SIZE_MINIMIZED, 0, 0},
      {"restored from minimised", [&] { ASSERT_TRUE(server->Restore(xWindow)); }, SC_RESTORE,
       SIZE_RESTORED, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    c.act();
    const LPARAM size = MAKELPARAM(c.width, c.height);
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<Received> sizes = Recorded(WM_SIZE);
      return !sizes.empty() && sizes.back().wParam == c.sizeKind && sizes.back().lParam == size;
    })) << "no WM_SIZE of the new state and size";
    const std::vector<Received> commands = Recorded(WM_SYSCOMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, c.command);
    EXPECT_LT(FirstIndexOf(WM_SYSCOMMAND), FirstIndexOf(WM_SIZE)) << "the command comes first";
    for (const Received& r : Recorded(WM_SIZE)) EXPECT_EQ(r.wParam, c.sizeKind);
    EXPECT_EQ(IsIconic(window) != FALSE, c.command == SC_MINIMIZE);
  }
}

// lParam of a key message from the platform's bit layout.
LPARAM KeyBits(unsigned scanCode, bool extended, bool alt, bool wasDown, bool releasing) {
  DWORD bits = 1 | (scanCode << 16);
  if (extended) bits |= 1u << 24;
  if (alt) bits |= 1u << 29;
  if (wasDown) bits |= 1u << 30;
  if (releasing) bits |= 1u << 31;
  return static_cast<LPARAM>(bits);
}

constexpr unsigned kAltMask = 8;  // Xlib's Mod1Mask

TEST_F(WindowTest, KeysComeWithTheVirtualKeyScanCodeAndStateBits) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  recordInput = true;
  // Scan codes of the PC keyboard's set 1; Alt and F10 make system keys.
  struct Case {
    const char* keysym;
    bool withAlt;  // pressed while the left Alt key is held
    UINT message;
    WPARAM virtualKey;
    unsigned scanCode;
    bool extended;
  } cases[] = {
      {"a", false, WM_KEYDOWN, 'A', 0x1E, false},
      {"q", false, WM_KEYDOWN, 'Q', 0x10, false},
      {"7", false, WM_KEYDOWN, '7', 0x08, false},
      {"Escape", false, WM_KEYDOWN, VK_ESCAPE, 0x01, false},
      {"Up", false, WM_KEYDOWN, VK_UP, 0x48, true},
      {"Delete", false, WM_KEYDOWN, VK_DELETE, 0x53, true},
      {"Control_R", false, WM_KEYDOWN, VK_CONTROL, 0x1D, true},
      {"Alt_L", false, WM_SYSKEYDOWN, VK_MENU, 0x38, false},
      {"F10", false, WM_SYSKEYDOWN, VK_F1 + 9, 0x44, false},
      {"a", true, WM_SYSKEYDOWN, 'A', 0x1E, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    received.clear();
    if (c.withAlt) SendKey(server->connection(), xWindow, "Alt_L", 0, true);
    const unsigned state = c.withAlt ? kAltMask : 0;
    SendKey(server->connection(), xWindow, c.keysym, state, true);
    SendKey(server->connection(), xWindow, c.keysym, state, false);
    if (c.withAlt) SendKey(server->connection(), xWindow, "Alt_L", kAltMask, false);
    const UINT up = c.message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP;
    auto pressOf = [&](UINT message) {
      for (const Received& r : received)
        if (r.message == message && r.wParam == c.virtualKey) return &r;
      return static_cast<const Received*>(nullptr);
    };
    ASSERT_TRUE(PumpUntil([&] { return pressOf(up) != nullptr; })) << "no release";
    const Received* down = pressOf(c.message);
    ASSERT_NE(down, nullptr) << "no press";
    EXPECT_EQ(down->lParam, KeyBits(c.scanCode, c.extended, c.withAlt || c.virtualKey == VK_MENU,
                                    false, false));
    // Releasing Alt itself leaves Alt up: its context bit is clear.
    EXPECT_EQ(pressOf(up)->lParam,
              KeyBits(c.scanCode, c.extended, c.withAlt, true, true));
    if (c.virtualKey == 'A') {
      const UINT character = c.withAlt ? WM_SYSCHAR : WM_CHAR;
      ASSERT_EQ(Recorded(character).size(), 1u);
      EXPECT_EQ(Recorded(character)[0].wParam, static_cast<WPARAM>('a'));
    }
  }
}

// Every key of the PC keyboard that has a set-1 scan code, pressed by its position. The
// server's key codes are the kernel's key numbers plus 8, and the kernel numbers the keys of
// the original keyboard (Esc to keypad ., the 102nd key, F11 and F12) by their set-1 codes,
// so those rows follow from that rule; the E0-prefixed keys and the later ones are listed.
// F21-F24 and keypad comma come with the keysyms the suite gives them (MapLaterKeys).
// Not listed: keys SDL names after the server's layout rather than their position (Ro,
// Yen, Zenkaku/Hankaku: the layout leaves them without a keysym).
struct KeyRow {
  std::string what;
  unsigned kernelCode;
  WPARAM virtualKey;  // 0: not checked (a character key, named by the layout)
  unsigned scanCode;
  bool extended;
};

// The virtual key of a character key on the United States layout (the server's), by its
// kernel number: the upper-case letter or the digit, or the OEM key named for its character.
WPARAM UnitedStatesKey(unsigned code) {
  const struct {
    unsigned first;
    const char* keys;
  } rows[] = {{2, "1234567890"}, {16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};
  for (const auto& row : rows)
    if (code >= row.first && code < row.first + std::strlen(row.keys))
      return static_cast<WPARAM>(row.keys[code - row.first]);
  switch (code) {
    case 12: return VK_OEM_MINUS;
    case 13: return VK_OEM_PLUS;
    case 26: return VK_OEM_4;
    case 27: return VK_OEM_6;
    case 39: return VK_OEM_1;
    case 40: return VK_OEM_7;
    case 41: return VK_OEM_3;
    case 43: return VK_OEM_5;
    case 51: return VK_OEM_COMMA;
    case 52: return VK_OEM_PERIOD;
    case 53: return VK_OEM_2;
  }
  return 0;
}

std::vector<KeyRow> SetOneKeys() {
  std::vector<KeyRow> rows;
  for (unsigned code = 1; code <= 88; ++code) {
    if (code == 84 || code == 85) continue;  // no key / Zenkaku-Hankaku, listed below
    // Num Lock sends a plain code, yet the platform's driver marks it extended.
    rows.push_back({"kernel key " + std::to_string(code), code, UnitedStatesKey(code), code,
                    code == 69});
  }
  const KeyRow listed[] = {
      {"keypad Enter", 96, VK_RETURN, 0x1C, true},      {"right Ctrl", 97, VK_CONTROL, 0x1D, true},
      {"keypad /", 98, VK_DIVIDE, 0x35, true},          {"Print Screen", 99, VK_SNAPSHOT, 0x37, true},
      {"right Alt", 100, VK_MENU, 0x38, true},          {"Home", 102, VK_HOME, 0x47, true},
      {"Up", 103, VK_UP, 0x48, true},                   {"Page Up", 104, VK_PRIOR, 0x49, true},
      {"Left", 105, VK_LEFT, 0x4B, true},               {"Right", 106, VK_RIGHT, 0x4D, true},
      {"End", 107, VK_END, 0x4F, true},                 {"Down", 108, VK_DOWN, 0x50, true},
      {"Page Down", 109, VK_NEXT, 0x51, true},          {"Insert", 110, VK_INSERT, 0x52, true},
      {"Delete", 111, VK_DELETE, 0x53, true},           {"Pause", 119, VK_PAUSE, 0x45, false},
      {"keypad =", 117, VK_OEM_NEC_EQUAL, 0x59, false},
      {"left logo", 125, VK_LWIN, 0x5B, true},          {"right logo", 126, VK_RWIN, 0x5C, true},
      {"menu", 127, VK_APPS, 0x5D, true},               {"numpad 7", 71, VK_NUMPAD0 + 7, 0x47, false},
      {"numpad 0", 82, VK_NUMPAD0, 0x52, false},        {"numpad *", 55, VK_MULTIPLY, 0x37, false},
      {"F1", 59, VK_F1, 0x3B, false},                   {"F12", 88, VK_F1 + 11, 0x58, false},
      {"F13", 183, VK_F1 + 12, 0x64, false},            {"F14", 184, VK_F1 + 13, 0x65, false},
      {"F15", 185, VK_F1 + 14, 0x66, false},            {"F16", 186, VK_F1 + 15, 0x67, false},
      {"F17", 187, VK_F1 + 16, 0x68, false},            {"F18", 188, VK_F1 + 17, 0x69, false},
      {"F19", 189, VK_F1 + 18, 0x6A, false},            {"F20", 190, VK_F1 + 19, 0x6B, false},
      {"F21", 191, VK_F1 + 20, 0x6C, false},            {"F22", 192, VK_F1 + 21, 0x6D, false},
      {"F23", 193, VK_F1 + 22, 0x6E, false},            {"F24", 194, VK_F24, 0x76, false},
      {"keypad comma", 121, VK_SEPARATOR, 0x7E, false},
      {"mute", 113, VK_VOLUME_MUTE, 0x20, true},        {"volume down", 114, VK_VOLUME_DOWN, 0x2E, true},
      {"volume up", 115, VK_VOLUME_UP, 0x30, true},     {"next track", 163, VK_MEDIA_NEXT_TRACK, 0x19, true},
      {"play/pause", 164, VK_MEDIA_PLAY_PAUSE, 0x22, true},
      {"previous track", 165, VK_MEDIA_PREV_TRACK, 0x10, true},
      {"stop", 166, VK_MEDIA_STOP, 0x24, true},         {"mail", 155, VK_LAUNCH_MAIL, 0x6C, true},
      {"calculator", 140, VK_LAUNCH_APP2, 0x21, true},  {"my computer", 157, VK_LAUNCH_APP1, 0x6B, true},
      {"search", 217, VK_BROWSER_SEARCH, 0x65, true},   {"browser home", 172, VK_BROWSER_HOME, 0x32, true},
      {"back", 158, VK_BROWSER_BACK, 0x6A, true},       {"forward", 159, VK_BROWSER_FORWARD, 0x69, true},
      {"refresh", 173, VK_BROWSER_REFRESH, 0x67, true}, {"favourites", 156, VK_BROWSER_FAVORITES, 0x66, true},
      {"sleep", 142, VK_SLEEP, 0x5F, true},             {"media select", 226, VK_LAUNCH_MEDIA_SELECT, 0x6D, true},
      {"Henkan", 92, VK_CONVERT, 0x79, false},          {"Muhenkan", 94, VK_NONCONVERT, 0x7B, false},
      {"Katakana/Hiragana", 93, VK_KANA, 0x70, false},  {"Hangul", 122, VK_HANGUL, 0xF2, false},
      {"Hanja", 123, VK_HANJA, 0xF1, false},
  };
  rows.insert(rows.end(), std::begin(listed), std::end(listed));
  return rows;
}

TEST_F(WindowTest, EveryKeyWithASetOneCodeComesWithThatCode) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  recordInput = true;
  constexpr unsigned kServerCodeOffset = 8;
  for (const KeyRow& row : SetOneKeys()) {
    SCOPED_TRACE(row.what);
    received.clear();
    // Another key's release marks the end of the row's events: A's (B's for A itself).
    const unsigned marker = row.kernelCode == 30 ? 48 : 30;
    for (unsigned code : {row.kernelCode, marker})
      for (bool press : {true, false})
        SendKeyCode(server->connection(), xWindow, code + kServerCodeOffset, 0, press);
    auto isMarkerRelease = [&](const Received& r) {
      return r.message == WM_KEYUP && ((r.lParam >> 16) & 0xFF) == marker;
    };
    if (!PumpUntil([&] {
          for (const Received& r : received)
            if (isMarkerRelease(r)) return true;
          return false;
        })) {
      ADD_FAILURE() << "the marker key never came";
      continue;
    }
    std::vector<Received> keys;
    for (const Received& r : received)
      if (r.message == WM_KEYDOWN || r.message == WM_KEYUP || r.message == WM_SYSKEYDOWN ||
          r.message == WM_SYSKEYUP)
        keys.push_back(r);
    if (keys.size() != 4u) {
      ADD_FAILURE() << "the key made no press and release of its own";
      continue;
    }
    // Alt and F10 are system keys; Alt's press is made with Alt down.
    const bool alt = row.virtualKey == VK_MENU || row.kernelCode == 56;
    const bool system = alt || row.kernelCode == 68;
    EXPECT_EQ(keys[0].message, system ? UINT(WM_SYSKEYDOWN) : UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[1].message, system ? UINT(WM_SYSKEYUP) : UINT(WM_KEYUP));
    EXPECT_EQ(keys[0].lParam, KeyBits(row.scanCode, row.extended, alt, false, false));
    EXPECT_EQ(keys[1].lParam, KeyBits(row.scanCode, row.extended, false, true, true));
    EXPECT_EQ(keys[0].wParam, keys[1].wParam);
    if (row.virtualKey != 0) {
      EXPECT_EQ(keys[0].wParam, row.virtualKey);
    }
  }
}

// The keypad follows Num Lock as the platform's keyboard driver makes it: on, the digits and
// the decimal point, which type their characters; off, the navigation keys printed under
// them (5 is Clear, 0 Insert, . Delete), which type nothing. Either way the scan code is
// the keypad key's own (its kernel number, as for the original keyboard's keys) and never
// extended, which tells keypad Home from the navigation block's.
TEST_F(WindowTest, KeypadKeysFollowNumLock) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  recordInput = true;
  struct Row {
    const char* what;
    unsigned kernelCode;
    WPARAM numLockOn;   // the virtual key with Num Lock on; its character is typed
    char character;
    WPARAM numLockOff;  // with it off; nothing is typed
  } rows[] = {
      {"keypad 7", 71, VK_NUMPAD0 + 7, '7', VK_HOME},  {"keypad 8", 72, VK_NUMPAD0 + 8, '8', VK_UP},
      {"keypad 9", 73, VK_NUMPAD0 + 9, '9', VK_PRIOR}, {"keypad 4", 75, VK_NUMPAD0 + 4, '4', VK_LEFT},
      {"keypad 5", 76, VK_NUMPAD0 + 5, '5', VK_CLEAR}, {"keypad 6", 77, VK_NUMPAD0 + 6, '6', VK_RIGHT},
      {"keypad 1", 79, VK_NUMPAD0 + 1, '1', VK_END},   {"keypad 2", 80, VK_NUMPAD0 + 2, '2', VK_DOWN},
      {"keypad 3", 81, VK_NUMPAD0 + 3, '3', VK_NEXT},  {"keypad 0", 82, VK_NUMPAD0, '0', VK_INSERT},
      {"keypad .", 83, VK_DECIMAL, '.', VK_DELETE},
  };
  constexpr unsigned kServerCodeOffset = 8;
  for (bool numLock : {true, false}) {
    SCOPED_TRACE(numLock ? "Num Lock on" : "Num Lock off");
    // The window hears of the new state when it gains the focus again.
    SetNumLock(server->connection(), numLock);
    received.clear();
    FocusAway(server->connection());
    ASSERT_TRUE(PumpUntil([] { return Count(WM_KILLFOCUS) > 0; }));
    Focus(server->connection(), xWindow);
    ASSERT_TRUE(PumpUntil([] { return Count(WM_SETFOCUS) > 0; }));
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      received.clear();
      for (bool press : {true, false})
        SendKeyCode(server->connection(), xWindow, row.kernelCode + kServerCodeOffset, 0, press);
      if (!PumpUntil([] { return Count(WM_KEYUP) > 0; })) {
        ADD_FAILURE() << "no release";
        continue;
      }
      const std::vector<Received> downs = Recorded(WM_KEYDOWN), ups = Recorded(WM_KEYUP);
      ASSERT_EQ(downs.size(), 1u);
      const WPARAM expected = numLock ? row.numLockOn : row.numLockOff;
      EXPECT_EQ(downs[0].wParam, expected);
      EXPECT_EQ(ups[0].wParam, expected);
      EXPECT_EQ(downs[0].lParam, KeyBits(row.kernelCode, false, false, false, false));
      EXPECT_EQ(ups[0].lParam, KeyBits(row.kernelCode, false, false, true, true));
      const std::vector<Received> typed = Recorded(WM_CHAR);
      if (numLock) {
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0].wParam, static_cast<WPARAM>(row.character));
      } else {
        EXPECT_TRUE(typed.empty()) << "typed " << static_cast<char>(typed[0].wParam);
      }
    }
  }
}

// Alt+F4 reaches the default procedure as a system key, which closes the window as the
// system menu's Close would.
TEST_F(WindowTest, AltF4ClosesThroughTheDefaultProcedure) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  received.clear();
  recordInput = true;
  SendKey(server->connection(), xWindow, "Alt_L", 0, true);
  SendKey(server->connection(), xWindow, "F4", kAltMask, true);
  ASSERT_TRUE(PumpUntil(QuitSeen));
  std::vector<UINT> sequence;
  for (const Received& r : received)
    if (r.message != WM_PAINT && r.message != WM_ERASEBKGND) sequence.push_back(r.message);
  const std::vector<UINT> expected = {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE,
                                      WM_DESTROY, WM_NCDESTROY, WM_QUIT};
  EXPECT_EQ(sequence, expected);
  const std::vector<Received> keys = Recorded(WM_SYSKEYDOWN);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(VK_F1 + 3));
  EXPECT_EQ(keys[1].lParam, KeyBits(0x3E, false, true, false, false));
  EXPECT_EQ(Recorded(WM_SYSCOMMAND)[0].wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_FALSE(IsWindow(window));
}

// The default procedure reads a system command by its upper 12 bits (the low four are the
// system's own), and F4 closes only with Alt held (bit 29).
TEST_F(WindowTest, DefaultProcedureClosesOnlyForCloseCommandsAndAltF4) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  Drain();
  received.clear();
  SendMessageA(window, WM_SYSKEYDOWN, VK_F1 + 3, KeyBits(0x3E, false, false, false, false));
  EXPECT_TRUE(Recorded(WM_CLOSE).empty()) << "F4 without Alt";
  EXPECT_TRUE(IsWindow(window));
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);
  EXPECT_EQ(Recorded(WM_CLOSE).size(), 1u) << "SC_CLOSE with low bits set";
  EXPECT_FALSE(IsWindow(window));
}

// The default procedure carries out the system menu's commands (their low four bits are the
// system's own) as ShowWindow would; restored from minimised, a maximised window is
// maximised again.
TEST_F(WindowTest, DefaultProcedureCarriesOutSystemCommands) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  Drain();
  const struct {
    const char* what;
    WPARAM command;
    bool iconic;
    WPARAM sizeKind;
  } steps[] = {
      {"maximise", SC_MAXIMIZE | 0x2, false, SIZE_MAXIMIZED},
      {"minimise", SC_MINIMIZE | 0x2, true, SIZE_MINIMIZED},
      {"restore from minimised", SC_RESTORE | 0x2, false, SIZE_MAXIMIZED},
      {"restore from maximised", SC_RESTORE, false, SIZE_RESTORED},
  };
  for (const auto& s : steps) {
    received.clear();
    SendMessageA(window, WM_SYSCOMMAND, s.command, 0);
    EXPECT_EQ(IsIconic(window) != FALSE, s.iconic) << s.what;
    const std::vector<Received> sizes = Recorded(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u) << s.what;
    EXPECT_EQ(sizes[0].wParam, s.sizeKind) << s.what;
  }
  EXPECT_TRUE(IsWindow(window));
}

// GetWindowTextA and WM_GETTEXT copy what fits with its terminating zero, and say how much.
TEST_F(WindowTest, WindowTextIsCutToTheBufferWithRoomForItsEnd) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const std::string title = kTitle;
  for (int size : {1, 5, static_cast<int>(title.size()), static_cast<int>(title.size()) + 1, 60}) {
    const std::string expected = title.substr(0, static_cast<size_t>(size - 1));
    for (bool message : {false, true}) {
      char buffer[64];
      std::memset(buffer, 'x', sizeof buffer);
      const LRESULT copied =
          message ? SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                 reinterpret_cast<LPARAM>(buffer))
                  : GetWindowTextA(window, buffer, size);
      SCOPED_TRACE(std::string(message ? "WM_GETTEXT" : "GetWindowTextA") + " into " +
                   std::to_string(size));
      EXPECT_EQ(copied, static_cast<LRESULT>(expected.size()));
      EXPECT_STREQ(buffer, expected.c_str());
      EXPECT_EQ(buffer[size], 'x') << "written past the buffer";
    }
  }
  EXPECT_EQ(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(title.size()));
  EXPECT_TRUE(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed")));
  EXPECT_EQ(GetWindowTextLengthA(window), 7);
}

// Activation comes with the focus, as for a top-level window on the platform: WM_ACTIVATE
// first, then WM_SETFOCUS or WM_KILLFOCUS; a move says where the client area now starts.
TEST_F(WindowTest, FocusAndMovesComeAsActivationAndWmMove) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  recordInput = true;
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<UINT> sequence;  // of WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS and WM_MOVE
    WPARAM activation;           // WM_ACTIVATE's wParam, when it comes
    LPARAM move;                 // WM_MOVE's lParam, when it comes
  } cases[] = {
      {"focus taken away", [&] { FocusAway(server->connection()); }, {WM_ACTIVATE, WM_KILLFOCUS},
       WA_INACTIVE, 0},
      {"focus given back", [&] { Focus(server->connection(), xWindow); }, {WM_ACTIVATE, WM_SETFOCUS},
       WA_ACTIVE, 0},
      {"moved", [&] { Move(server->connection(), xWindow, 123, 45); }, {WM_MOVE}, 0,
       MAKELPARAM(123, 45)},
      {"moved down only", [&] { Move(server->connection(), xWindow, 123, 80); }, {WM_MOVE}, 0,
       MAKELPARAM(123, 80)},
      {"focus taken from the minimised window",
       [&] {
         ShowWindow(window, SW_MINIMIZE);
         FocusAway(server->connection());
       },
       {WM_ACTIVATE, WM_KILLFOCUS}, MAKEWPARAM(WA_INACTIVE, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    c.act();
    auto sequence = [] {
      std::vector<UINT> seen;
      for (const Received& r : received)
        if (r.message == WM_ACTIVATE || r.message == WM_SETFOCUS || r.message == WM_KILLFOCUS ||
            r.message == WM_MOVE)
          seen.push_back(r.message);
      return seen;
    };
    ASSERT_TRUE(PumpUntil([&] { return sequence().size() >= c.sequence.size(); }));
    EXPECT_EQ(sequence(), c.sequence);
    for (const Received& r : received) {
      if (r.message == WM_ACTIVATE) {
        EXPECT_EQ(r.wParam, c.activation);
      }
      if (r.message == WM_MOVE) {
        EXPECT_EQ(r.lParam, c.move);
      }
    }
  }
}

TEST_F(WindowTest, WheelNotchGivesTheDeltaAndThePointerInScreenCoordinates) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  received.clear();
  recordInput = true;
  const ScreenPoint origin = WindowOrigin(server->connection(), xWindow);
  // X's buttons 6 and 7 are the wheel tilted sideways: no vertical turn, so no WM_MOUSEWHEEL.
  for (unsigned button : {6u, 7u})
    for (bool press : {true, false}) SendButton(server->connection(), xWindow, 100, 50, button, 0, press);
  SendWheelNotchUp(server->connection(), xWindow, 100, 50);
  ASSERT_TRUE(PumpUntil([] { return !Recorded(WM_MOUSEWHEEL).empty(); }));
  const Received wheel = Recorded(WM_MOUSEWHEEL)[0];
  EXPECT_EQ(static_cast<short>(HIWORD(wheel.wParam)), WHEEL_DELTA) << "one notch away from the user";
  EXPECT_EQ(static_cast<short>(LOWORD(wheel.lParam)), origin.x + 100);
  EXPECT_EQ(static_cast<short>(HIWORD(wheel.lParam)), origin.y + 50);
  EXPECT_EQ(Recorded(WM_MOUSEWHEEL).size(), 1u) << "the sideways tilts came as turns";
}

// A button press or release, or a move, comes with the pointer in client coordinates and the
// buttons and keys held (MK_ flags) as they are once the event has happened.
TEST_F(WindowTest, MouseButtonsComeWithThePointerAndWhatIsHeld) {
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  ASSERT_NO_FATAL_FAILURE(OpenOnServer(&window, &xWindow));
  recordInput = true;
  constexpr unsigned kShiftMask = 1, kControlMask = 4;  // Xlib's masks
  const struct {
    const char* what;
    unsigned button;  // X's: 1 left, 2 middle, 3 right
    const char* held;  // a key held meanwhile, or null
    UINT down, up;
    WPARAM keys;  // with the press
    int x, y;
  } cases[] = {
      {"left", 1, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 10, 20},
      {"right", 3, nullptr, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 700, 30},
      {"middle", 2, nullptr, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 40, 500},
      {"left with Shift", 1, "Shift_L", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON | MK_SHIFT, 5, 6},
      {"right with Control", 3, "Control_L", WM_RBUTTONDOWN, WM_RBUTTONUP,
       MK_RBUTTON | MK_CONTROL, 321, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned state =
        c.held == nullptr ? 0 : std::strcmp(c.held, "Shift_L") == 0 ? kShiftMask : kControlMask;
    if (c.held != nullptr) {
      SendKey(server->connection(), xWindow, c.held, 0, true);
      ASSERT_TRUE(PumpUntil([] { return Count(WM_KEYDOWN) > 0; })) << "no press of " << c.held;
    }
    received.clear();
    SendButton(server->connection(), xWindow, c.x, c.y, c.button, state, true);
    ASSERT_TRUE(PumpUntil([&] { return !Recorded(c.down).empty(); })) << "no press";
    SendButton(server->connection(), xWindow, c.x, c.y, c.button, state, false);
    ASSERT_TRUE(PumpUntil([&] { return !Recorded(c.up).empty(); })) << "no release";
    const Received down = Recorded(c.down)[0], up = Recorded(c.up)[0];
    EXPECT_EQ(down.wParam, c.keys);
    EXPECT_EQ(up.wParam, c.keys & ~WPARAM(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))
        << "the button is up once released";
    EXPECT_EQ(down.lParam, MAKELPARAM(c.x, c.y));
    EXPECT_EQ(up.lParam, MAKELPARAM(c.x, c.y));
    const std::vector<Received> moves = Recorded(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty()) << "the pointer came to the button's place";
    EXPECT_EQ(moves.back().lParam, MAKELPARAM(c.x, c.y));
    if (c.held != nullptr) {
      SendKey(server->connection(), xWindow, c.held, state, false);
      ASSERT_TRUE(PumpUntil([] { return Count(WM_KEYUP) > 0; }));
    }
  }
}

TEST_F(WindowTest, WmClassNamesTheProgramAndTheRegisteredClass) {
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const e2e::WindowId xWindow = server->WaitForWindow(kTitle);
  ASSERT_NE(xWindow, 0u);
  const ClassHint hint = WindowClassHint(server->connection(), xWindow);
  EXPECT_EQ(hint.name, "window_test");
  EXPECT_EQ(hint.className, kClass);
}

// With no window manager, CW_USEDEFAULT windows cascade: each one a caption's height down
// and right of the last, so none hides another's title bar, and every title bar (the frame
// above the client area: AdjustWindowRect's reach) is on the screen.
TEST_F(WindowTest, DefaultPlacedWindowsCascadeWithTheirTitleBarsOnTheScreen) {
  Register();
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  std::vector<ScreenPoint> origins;
  for (int i = 0; i < 3; ++i) {
    const std::string title = std::string(kTitle) + " " + std::to_string(i);
    HWND window = CreateWindowExA(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 300, NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    ShowWindow(window, SW_SHOWDEFAULT);
    const e2e::WindowId xWindow = server->WaitForWindow(title);
    ASSERT_NE(xWindow, 0u);
    origins.push_back(WindowOrigin(server->connection(), xWindow));
  }
  for (size_t i = 0; i < origins.size(); ++i) {
    EXPECT_GE(origins[i].x + frame.left, 0) << "window " << i;
    EXPECT_GE(origins[i].y + frame.top, 0) << "window " << i << ": title bar above the screen";
    for (size_t j = 0; j < i; ++j)
      EXPECT_TRUE(origins[i].x != origins[j].x || origins[i].y != origins[j].y)
          << "windows " << j << " and " << i << " at the same place";
  }
}

TEST(Resources, LoadIconAndCursorFindWhatExists) {
  HINSTANCE self = GetModuleHandleA(NULL);
  ASSERT_NE(self, nullptr);
  HICON icon = LoadIconA(self, MAKEINTRESOURCEA(IDI_ICON1));
  EXPECT_NE(icon, nullptr) << "IDI_ICON1 from resource.rc";
  EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(IDI_ICON1)), icon) << "one handle per resource";
  EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(999)), nullptr) << "no such resource";
  // named_icons.rc: names and types of resources match without regard to case.
  HICON named = LoadIconA(self, "Triangle");
  EXPECT_NE(named, nullptr) << "typed 'icon' in its script";
  EXPECT_EQ(LoadIconA(self, "TRIANGLE"), named) << "the name in another case";
  EXPECT_EQ(LoadIconA(self, "Triangles"), nullptr) << "no such name";
  const struct {
    const char* what;
    LPCSTR name;
  } stockIcons[] = {{"IDI_APPLICATION", IDI_APPLICATION}, {"IDI_ERROR", IDI_ERROR},
                    {"IDI_QUESTION", IDI_QUESTION},       {"IDI_WARNING", IDI_WARNING},
                    {"IDI_INFORMATION", IDI_INFORMATION}, {"IDI_WINLOGO", IDI_WINLOGO}},
    stockCursors[] = {{"IDC_ARROW", IDC_ARROW}, {"IDC_IBEAM", IDC_IBEAM}, {"IDC_WAIT", IDC_WAIT},
                      {"IDC_CROSS", IDC_CROSS}, {"IDC_HAND", IDC_HAND}};
  for (const auto& icon : stockIcons) EXPECT_NE(LoadIconA(NULL, icon.name), nullptr) << icon.what;
  for (const auto& cursor : stockCursors)
    EXPECT_NE(LoadCursorA(NULL, cursor.name), nullptr) << cursor.what;
  EXPECT_EQ(LoadIconA(NULL, MAKEINTRESOURCEA(32518)), nullptr) << "past the stock icons";
  EXPECT_EQ(LoadCursorA(NULL, MAKEINTRESOURCEA(1)), nullptr) << "no such stock cursor";
  EXPECT_EQ(LoadCursorA(self, IDC_ARROW), nullptr) << "the program carries no cursors";
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("another.dll"), nullptr) << "one module: the program";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
