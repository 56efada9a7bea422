// What the swap chain needs from the window system to show pixels.
#pragma once

#include <windef.h>

namespace win {

// Puts a width x height image of R8G8B8A8 pixels (bytes R, G, B, A; rows pitch bytes apart)
// into the window's client area at once, stretched to the client size when the two differ.
// Returns false, drawing nothing, when the window is gone or minimised (empty client area).
bool PresentImage(HWND window, const void* pixels, int width, int height, int pitch);

}  // namespace win

namespace win {

// Zero-copy presenting: the window surface's own memory lent out to be drawn into directly.
struct SurfaceMemory {
  void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;               // bytes between rows
  bool swapsRedBlue = false;   // bytes B, G, R, A (or X) rather than R, G, B, A
};

// Called, with the holder, just before the lent memory is replaced or freed: by a later fetch
// of the window surface, or by destroying the window. The memory is still readable during
// the call, and the loan has ended when it returns.
using SurfaceReclaim = void (*)(void* holder);

// Lends the window surface's memory to holder when it is 4 bytes per pixel in one of the two
// byte orders above and exactly width x height; false otherwise. One holder per window: a
// previous holder is reclaimed first.
bool LendSurface(HWND window, int width, int height, void* holder, SurfaceReclaim reclaim,
                 SurfaceMemory* memory);

enum class LentState {
  kCurrent,  // still the window's surface: draw into it and show it
  kStale,    // a resize replaced the surface: readable until the holder is reclaimed
  kGone,     // the window is destroyed (its holder was reclaimed first): do not touch it
};
LentState CheckLentSurface(HWND window, const void* pixels);

// Ends a loan (the holder no longer uses the memory). Safe after the window is gone.
void ReturnSurface(HWND window, void* holder);

// Shows the lent surface as it is. False when it is not current or the window is minimised.
bool ShowSurface(HWND window);

}  // namespace win
