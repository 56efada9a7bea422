#include "x_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
