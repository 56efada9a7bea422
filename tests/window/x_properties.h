// Reading what the window system told the X server about a window, kept apart from the
// tests so that Xlib's macros stay out of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

// The window's _NET_WM_ICON: width, height, then width * height ARGB pixels, as the window
// manager would read it. Empty when the window has no icon.
std::vector<std::uint32_t> WindowIcon(_XDisplay* display, unsigned long window);

// WM_CLASS as (instance name, class name); empty strings when the window has none.
struct ClassHint {
  std::string name, className;
};
ClassHint WindowClassHint(_XDisplay* display, unsigned long window);

// Where the window's upper-left corner is on the screen.
struct ScreenPoint {
  int x = 0, y = 0;
};
ScreenPoint WindowOrigin(_XDisplay* display, unsigned long window);

// ---- Playing the window manager's and the keyboard's parts ----

// What a window manager does to maximise or restore: _NET_WM_STATE with or without the two
// maximised states, and the window's new size.
void SetMaximised(_XDisplay* display, unsigned long window, bool maximised, int width, int height);

// A key pressed or released as the server would report it, the named key (an X keysym name
// such as "a", "F4", "Alt_L") over the given modifier state (Xlib's masks: 8 is Mod1, Alt).
void SendKey(_XDisplay* display, unsigned long window, const char* keysym, unsigned state,
             bool press);
// The same for a key named by its X key code, whether or not the layout gives it a keysym.
void SendKeyCode(_XDisplay* display, unsigned long window, unsigned keycode, unsigned state,
                 bool press);

// Gives the keys the server's default layout leaves without a keysym of their own (F21-F24,
// which it makes touchpad keys or leaves blank, and keypad comma, which it makes a second
// keypad decimal point) the keysyms of a PC keyboard's layout. A client reads the layout
// when it starts its keyboard, so this comes before.
void MapLaterKeys(_XDisplay* display);

// Locks or unlocks Num Lock on the server's keyboard, as its key would; a client learns of
// it when it next gains the focus.
void SetNumLock(_XDisplay* display, bool on);

// Keyboard focus to the window, or away to the root window; and a move of the window.
void Focus(_XDisplay* display, unsigned long window);
void FocusAway(_XDisplay* display);
void Move(_XDisplay* display, unsigned long window, int x, int y);
// Destroys the window as another client may, and waits until the server has.
void DestroyFromOutside(_XDisplay* display, unsigned long window);

// ---- Asking a running window manager, as a taskbar or a pager does ----

// Whether a window manager runs on the display: someone redirects the root's structure requests.
bool WindowManagerRunning(_XDisplay* display);
// A window manager may take the screen some time before it handles requests, and drops
// those made meanwhile. A window of the test's own, unmapped, asks it for its frame extents
// (_NET_REQUEST_FRAME_EXTENTS) until it has _NET_FRAME_EXTENTS: from then on the manager
// handles what clients ask. AnsweredFrameExtents asks again each time it says no.
unsigned long MakeAskingWindow(_XDisplay* display);
bool AnsweredFrameExtents(_XDisplay* display, unsigned long window);
// Maximise (or restore from maximised) through _NET_WM_STATE, minimise through
// WM_CHANGE_STATE, activate (restoring a minimised window) through _NET_ACTIVE_WINDOW, and
// close through _NET_CLOSE_WINDOW.
void AskToMaximise(_XDisplay* display, unsigned long window, bool maximised);
void AskToMinimise(_XDisplay* display, unsigned long window);
void AskToActivate(_XDisplay* display, unsigned long window);
void AskToClose(_XDisplay* display, unsigned long window);

// The cursor the server shows with the pointer moved to (x, y) in the window: width, height,
// then width * height ARGB pixels. Empty when the server cannot say.
std::vector<std::uint32_t> CursorImageOver(_XDisplay* display, unsigned long window, int x, int y);

// The pointer moved to (x, y) in the window, then one notch of the wheel turned up.
void SendWheelNotchUp(_XDisplay* display, unsigned long window, int x, int y);
// The pointer moved to (x, y) in the window, then the X button (1 left, 2 middle, 3 right)
// pressed or released over the given modifier state.
void SendButton(_XDisplay* display, unsigned long window, int x, int y, unsigned button,
                unsigned state, bool press);
