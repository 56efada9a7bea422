// What the swap chain needs from the window system to show pixels.
#pragma once

#include <windef.h>

namespace win {

// Puts a width x height image of R8G8B8A8 pixels (bytes R, G, B, A; rows pitch bytes apart)
// into the window's client area at once, stretched to the client size when the two differ.
// Returns false, drawing nothing, when the window is gone or minimised (empty client area).
bool PresentImage(HWND window, const void* pixels, int width, int height, int pitch);

}  // namespace win
