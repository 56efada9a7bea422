// Reading what the window system told the X server about a window, kept apart from the
// tests so that Xlib's macros stay out of them.
#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

// The window's _NET_WM_ICON: width, height, then width * height ARGB pixels, as the window
// manager would read it. Empty when the window has no icon.
std::vector<std::uint32_t> WindowIcon(_XDisplay* display, unsigned long window);
