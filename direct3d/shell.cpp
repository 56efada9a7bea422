// The application shell: register the window class, open the 800 x 600 window, set up
// Direct3D, then draw a frame whenever no message waits, until the window is closed.
#include "demo.h"
#include "resource.h"

HRESULT CreateMainWindow(HINSTANCE instance, int showCommand) {
  // The class: our procedure, our icon, the arrow cursor; redrawn whenever it is resized.
  WNDCLASSEXA wndcex;
  wndcex.cbSize = sizeof(WNDCLASSEXA);
  wndcex.style = CS_HREDRAW | CS_VREDRAW;
  wndcex.lpfnWndProc = MainWindowProc;
  wndcex.cbClsExtra = 0;
  wndcex.cbWndExtra = 0;
  wndcex.hInstance = instance;
  wndcex.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ICON1));
  wndcex.hCursor = LoadCursorA(NULL, IDC_ARROW);
  wndcex.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wndcex.lpszMenuName = NULL;
  wndcex.lpszClassName = "StaticTriangle";
  wndcex.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ICON1));
  if (RegisterClassExA(&wndcex) == 0) return E_FAIL;

  // The window is asked for by its outer size: widen the client area we want by the frame.
  RECT rectangle = {0, 0, clientWidth, clientHeight};
  AdjustWindowRect(&rectangle, WS_OVERLAPPEDWINDOW, FALSE);
  const int width = rectangle.right - rectangle.left;
  const int height = rectangle.bottom - rectangle.top;

  // Create it where the system likes, titled after the variant.
  demo.appWindow = CreateWindowExA(0, "StaticTriangle", variantTable[demoVariant].windowTitle,
                                   WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, width,
                                   height, NULL, NULL, instance, NULL);
  if (demo.appWindow == NULL) return E_FAIL;

  // Show it as the entry was told; pictures come from DrawFrame, not from painting.
  ShowWindow(demo.appWindow, showCommand);
  return S_OK;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      // Validate the update region, drawing nothing: otherwise WM_PAINT would come forever.
      PAINTSTRUCT paintstructure;
      BeginPaint(window, &paintstructure);
      EndPaint(window, &paintstructure);
      return 0;
    }
    case WM_DESTROY:
      // The window is gone (closed through the default procedure): end the loop.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  // Window first, then the device that draws into it; either failing ends the run quietly.
  if (FAILED(CreateMainWindow(instance, showCommand)) || FAILED(SetupDirect3D())) {
    ReleaseDirect3D();
    return 0;
  }

  // Messages first; when none waits, draw. WM_QUIT itself is dispatched once, then the loop
  // sees it and stops.
  MSG msg = {};
  while (msg.message != WM_QUIT) {
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      DrawFrame();
    }
  }

  // Give everything back; the exit code is what PostQuitMessage posted.
  ReleaseDirect3D();
  return static_cast<int>(msg.wParam);
}
