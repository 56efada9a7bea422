// A small window-system program for the process tests: opens one 800 x 600 window (or as
// large as PROBE_CLIENT_SIZE, "width height", says) the way the demos do and runs their
// loop. It writes what happened to the file named by PROBE_LOG: the command line, the
// codes of its characters, the client size, system commands, sizes (with the state when maximised or minimised), moves,
// activation and focus, the close messages, WM_QUIT's code, and the milliseconds from
// PROBE_START_NS (CLOCK_REALTIME when it was launched) to the shown window. WM_DESTROY posts
// PROBE_EXIT_CODE (default 0), so the exit code shows that it went through. Exits 3 when
// the window cannot be created. With PROBE_ON_CLOSE=minimise a close request minimises the
// window instead; with PROBE_AFTER_QUIT=linger the probe goes on asking for messages, with no
// window left, once its loop has ended.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

FILE* logFile = nullptr;

void Log(const char* format, long a = 0, long b = 0) {
  if (logFile == nullptr) return;
  std::fprintf(logFile, format, a, b);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: {
      Log("WM_CLOSE");
      const char* onClose = std::getenv("PROBE_ON_CLOSE");
      if (onClose != nullptr && std::strcmp(onClose, "minimise") == 0) {
        ShowWindow(window, SW_MINIMIZE);
        return 0;
      }
      static bool refused = false;
      if (onClose != nullptr && std::strcmp(onClose, "refuse once") == 0 && !refused) {
        refused = true;
        return 0;
      }
      break;
    }
    case WM_DESTROY: {
      Log("WM_DESTROY");
      const char* code = std::getenv("PROBE_EXIT_CODE");
      PostQuitMessage(code != nullptr ? std::atoi(code) : 0);
      return 0;
    }
    case WM_SIZE:
      if (wParam == SIZE_MAXIMIZED)
        Log("WM_SIZE %ld %ld maximized", LOWORD(lParam), HIWORD(lParam));
      else if (wParam == SIZE_MINIMIZED)
        Log("WM_SIZE %ld %ld minimized", LOWORD(lParam), HIWORD(lParam));
      else
        Log("WM_SIZE %ld %ld", LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_SYSCOMMAND:
      Log("WM_SYSCOMMAND %lx", static_cast<long>(wParam & 0xFFF0));
      break;
    case WM_MOVE:
      Log("WM_MOVE %ld %ld", static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      break;
    case WM_ACTIVATE:
      Log("WM_ACTIVATE %ld", LOWORD(wParam));
      break;
    case WM_SETFOCUS:
      Log("WM_SETFOCUS");
      break;
    case WM_KILLFOCUS:
      Log("WM_KILLFOCUS");
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

long MillisecondsSince(const char* startNs) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const long long nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
  return static_cast<long>((nowNs - std::atoll(startNs)) / 1000000);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
  if (const char* path = std::getenv("PROBE_LOG")) logFile = std::fopen(path, "w");
  if (logFile != nullptr) {
    std::fprintf(logFile, "command %ls\n", commandLine);
    // Each character's code as well: the log's own encoding cannot mislead about them.
    std::fprintf(logFile, "codes");
    for (const wchar_t* c = commandLine; *c != L'\0'; ++c) std::fprintf(logFile, " %lx", static_cast<unsigned long>(*c));
    std::fprintf(logFile, "\n");
    std::fprintf(logFile, "show %d\n", showCommand);
  }

  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  wc.lpszClassName = "WindowProbe";
  int width = 800, height = 600;
  if (const char* size = std::getenv("PROBE_CLIENT_SIZE")) std::sscanf(size, "%d %d", &width, &height);
  RECT rect = {0, 0, width, height};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = RegisterClassExA(&wc) == 0
                    ? NULL
                    : CreateWindowExA(0, "WindowProbe", "window probe", WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                                      rect.bottom - rect.top, NULL, NULL, instance, NULL);
  if (window == NULL) {
    Log("no window");
    return 3;
  }
  ShowWindow(window, showCommand);
  if (const char* start = std::getenv("PROBE_START_NS")) Log("shown after %ld ms", MillisecondsSince(start));
  RECT client;
  GetClientRect(window, &client);
  Log("client %ld %ld", client.right - client.left, client.bottom - client.top);

  MSG msg = {};
  while (msg.message != WM_QUIT) {
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      // Nothing to draw: ask again, as the demos do between frames.
    }
  }
  Log("quit %ld", static_cast<long>(msg.wParam));
  const char* afterQuit = std::getenv("PROBE_AFTER_QUIT");
  if (afterQuit != nullptr && std::strcmp(afterQuit, "linger") == 0) {
    Log("lingering");
    for (;;) PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
  }
  return static_cast<int>(msg.wParam);
}
