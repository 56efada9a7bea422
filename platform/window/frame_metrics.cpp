// The frame a window's styles put around its client area. There is no window manager
// decoration to measure, so the layer uses the metrics of the platform's classic theme at
// 96 dots per inch, the same in AdjustWindowRectEx and in CreateWindowExA:
//
//   sizing frame (WS_THICKFRAME)        4 + 4 padded border = 8 on every side
//   fixed frame (WS_DLGFRAME, caption)  3 on every side
//   thin border (WS_BORDER alone)       1 on every side
//   caption bar (WS_CAPTION)            23 above the client area, inside the frame
//   menu bar                            20 above the client area, below the caption
//   client edge (WS_EX_CLIENTEDGE)      2 on every side, inside the frame
//
// So a WS_OVERLAPPEDWINDOW around an 800 x 600 client area is 816 x 639.
#include "window_system.h"

namespace {

constexpr int sizingFrame = 4;
constexpr int paddedBorder = 4;
constexpr int fixedFrame = 3;
constexpr int thinBorder = 1;
constexpr int captionHeight = 23;
constexpr int menuHeight = 20;
constexpr int clientEdge = 2;

int FrameWidth(DWORD style) {
  if (style & WS_THICKFRAME) return sizingFrame + paddedBorder;
  if (style & WS_DLGFRAME) return fixedFrame;
  if (style & WS_BORDER) return thinBorder;
  return 0;
}

}  // namespace

namespace win::detail {

RECT FrameInsets(DWORD style, bool menu, DWORD exStyle) {
  const LONG side = FrameWidth(style) + ((exStyle & WS_EX_CLIENTEDGE) ? clientEdge : 0);
  LONG top = side;
  if ((style & WS_CAPTION) == WS_CAPTION) top += captionHeight;
  if (menu) top += menuHeight;
  return {side, top, side, side};
}

}  // namespace win::detail

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT insets = win::detail::FrameInsets(style, menu != FALSE, exStyle);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      SDL_DisplayMode mode;
      if (!win::detail::EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
      return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CYCAPTION:
      return captionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return thinBorder;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return fixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return sizingFrame;
    case SM_CXPADDEDBORDER:
      return paddedBorder;
    case SM_CYMENU:
      return menuHeight;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return clientEdge;
  }
  return 0;
}
