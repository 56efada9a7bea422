#include "x_properties.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

std::vector<std::uint32_t> WindowIcon(_XDisplay* display, unsigned long window) {
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<std::uint32_t> values;
  if (XGetWindowProperty(display, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    // 32-bit properties come back as longs.
    const long* longs = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(longs[i]));
  }
  if (data != nullptr) XFree(data);
  return values;
}

ClassHint WindowClassHint(_XDisplay* display, unsigned long window) {
  XClassHint hint = {};
  ClassHint result;
  if (XGetClassHint(display, window, &hint)) {
    result = {hint.res_name != nullptr ? hint.res_name : "",
              hint.res_class != nullptr ? hint.res_class : ""};
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  return result;
}

ScreenPoint WindowOrigin(_XDisplay* display, unsigned long window) {
  ScreenPoint point;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &point.x, &point.y,
                        &child);
  return point;
}

void SetMaximised(_XDisplay* display, unsigned long window, bool maximised, int width,
                  int height) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom both[2] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                        XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
  XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(both), maximised ? 2 : 0);
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
}

bool WindowManagerRunning(_XDisplay* display) {
  XWindowAttributes root;
  return XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
         (root.all_event_masks & SubstructureRedirectMask) != 0;
}

namespace {

// A request about the window, sent to the root window where the window manager listens.
void AskWindowManager(_XDisplay* display, unsigned long window, const char* type, long l0,
                      long l1 = 0, long l2 = 0) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
}

constexpr long kFromAPager = 2;  // the source indication of pagers and taskbars

}  // namespace

unsigned long MakeAskingWindow(_XDisplay* display) {
  return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
}

bool AnsweredFrameExtents(_XDisplay* display, unsigned long window) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool has = XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                                      0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                                      &data) == Success &&
                   items == 4;
  if (data != nullptr) XFree(data);
  if (!has) AskWindowManager(display, window, "_NET_REQUEST_FRAME_EXTENTS", 0);
  return has;
}

void AskToMaximise(_XDisplay* display, unsigned long window, bool maximised) {
  AskWindowManager(display, window, "_NET_WM_STATE", maximised ? 1 : 0,
                   static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                   static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
}

void AskToMinimise(_XDisplay* display, unsigned long window) {
  AskWindowManager(display, window, "WM_CHANGE_STATE", IconicState);
}

void AskToActivate(_XDisplay* display, unsigned long window) {
  AskWindowManager(display, window, "_NET_ACTIVE_WINDOW", kFromAPager, CurrentTime);
}

void AskToClose(_XDisplay* display, unsigned long window) {
  AskWindowManager(display, window, "_NET_CLOSE_WINDOW", CurrentTime, kFromAPager);
}

void SendKeyCode(_XDisplay* display, unsigned long window, unsigned keycode, unsigned state,
                 bool press) {
  XEvent event = {};
  event.xkey.type = press ? KeyPress : KeyRelease;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.time = CurrentTime;
  event.xkey.state = state;
  event.xkey.keycode = keycode;
  event.xkey.same_screen = True;
  XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
  XSync(display, False);
}

void SendKey(_XDisplay* display, unsigned long window, const char* keysym, unsigned state,
             bool press) {
  SendKeyCode(display, window, XKeysymToKeycode(display, XStringToKeysym(keysym)), state, press);
}

void SendWheelNotchUp(_XDisplay* display, unsigned long window, int x, int y) {
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  XEvent event = {};
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.button = Button4;
  event.xbutton.same_screen = True;
  for (int type : {ButtonPress, ButtonRelease}) {
    event.xbutton.type = type;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &event);
  }
  XSync(display, False);
}

std::vector<std::uint32_t> CursorImageOver(_XDisplay* display, unsigned long window, int x,
                                           int y) {
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  XSync(display, False);
  std::vector<std::uint32_t> image;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (cursor == nullptr) return image;
  image = {cursor->width, cursor->height};
  // Xlib hands the pixels over as longs, one ARGB pixel in the low 32 bits of each.
  for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i)
    image.push_back(static_cast<std::uint32_t>(cursor->pixels[i]));
  XFree(cursor);
  return image;
}

void MapLaterKeys(_XDisplay* display) {
  // The server's key codes are the kernel's key numbers plus 8: F21-F24 are 191-194, keypad
  // comma is 121.
  KeySym functionKeys[] = {XK_F21, XK_F22, XK_F23, XK_F24};
  XChangeKeyboardMapping(display, 191 + 8, 1, functionKeys, 4);
  KeySym keypadComma[] = {XK_KP_Separator};
  XChangeKeyboardMapping(display, 121 + 8, 1, keypadComma, 1);
  XSync(display, False);
}

void SetNumLock(_XDisplay* display, bool on) {
  const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
  XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
  XSync(display, False);
}

void Focus(_XDisplay* display, unsigned long window) {
  XSetInputFocus(display, window, RevertToNone, CurrentTime);
  XSync(display, False);
}

void FocusAway(_XDisplay* display) {
  XSetInputFocus(display, DefaultRootWindow(display), RevertToNone, CurrentTime);
  XSync(display, False);
}

void Move(_XDisplay* display, unsigned long window, int x, int y) {
  XMoveWindow(display, window, x, y);
  XSync(display, False);
}

void DestroyFromOutside(_XDisplay* display, unsigned long window) {
  XDestroyWindow(display, window);
  XSync(display, False);
}

void SendButton(_XDisplay* display, unsigned long window, int x, int y, unsigned button,
                unsigned state, bool press) {
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  XEvent event = {};
  event.xbutton.type = press ? ButtonPress : ButtonRelease;
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.state = state;
  event.xbutton.button = button;
  event.xbutton.same_screen = True;
  XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
  XSync(display, False);
}
