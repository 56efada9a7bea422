// The private Xvfb and the window operations the harness performs on it, as a user or a
// window manager would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "harness.h"
#include "spawn.h"

namespace e2e {

namespace {

// Windows come and go under the harness's feet (a program may close while being looked
// at), so X protocol errors are expected outcomes: calls report them through their
// return values instead of ending the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(IgnoreXError); });
}

// Reads the display number Xvfb writes to the -displayfd pipe once it accepts connections.
bool ReadDisplayNumber(int fd, std::string* number, Millis deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // Xvfb exited without a display
    if (c == '\n') return !number->empty();
    number->push_back(c);
  }
}

void StopServer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  bool ended = WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, Millis{10000});
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string PropertyString(Display* d, Window w, Atom property, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

// Depth-first over the window tree; without a window manager programs' windows are
// children of the root, but a nested one is found too.
Window FindTitled(Display* d, Window parent, const std::string& title, bool topLevel,
                  XServer& server) {
  Window root, parentOut, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, parent, &root, &parentOut, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Window w = children[i];
    bool matches = title.empty() ? topLevel : server.Title(w) == title;
    if (matches && server.Viewable(w)) found = w;
  }
  for (unsigned int i = 0; i < count && !found && !title.empty(); ++i)
    found = FindTitled(d, children[i], title, false, server);
  if (children) XFree(children);
  return found;
}

Rgb PixelAt(XImage* image, int x, int y) {
  unsigned long p = XGetPixel(image, x, y);
  auto channel = [p](unsigned long mask) {
    if (mask == 0) return std::uint8_t{0};
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((p & mask) >> shift) * 255 / max);
  };
  return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

}  // namespace

std::unique_ptr<XServer> XServer::Start(std::string* error, const ServerOptions& options) {
  InstallErrorHandler();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  detail::SpawnRequest request;
  request.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                  "1280x1024x" + std::to_string(options.depth), "-nolisten", "tcp"};
  if (!options.sharedMemory) {
    request.argv.push_back("-extension");
    request.argv.push_back("MIT-SHM");
  }
  if (!options.render) {
    request.argv.push_back("-extension");
    request.argv.push_back("RENDER");
  }
  if (options.trueColor) {
    request.argv.push_back("-cc");
    request.argv.push_back("4");  // TrueColor
  }
  request.env = detail::EnvironmentWith({});
  request.keepFd = fds[1];
  request.quiet = true;
  std::string spawnError;
  pid_t pid = detail::Spawn(request, &spawnError);
  close(fds[1]);
  std::unique_ptr<XServer> server(new XServer);
  server->serverPid_ = pid;
  if (pid < 0) {
    close(fds[0]);
    if (error) *error = spawnError + " (is the xvfb package installed?)";
    return nullptr;
  }
  std::string number;
  bool ready = ReadDisplayNumber(fds[0], &number, kDefaultDeadline);
  close(fds[0]);
  if (!ready) {
    if (error) *error = "Xvfb did not report a display";
    return nullptr;
  }
  server->displayName_ = ":" + number;
  server->display_ = XOpenDisplay(server->displayName_.c_str());
  if (!server->display_) {
    if (error) *error = "cannot connect to Xvfb on " + server->displayName_;
    return nullptr;
  }
  return server;
}

XServer::~XServer() {
  if (display_) XCloseDisplay(display_);
  StopServer(serverPid_);
}

std::string XServer::Title(WindowId window) {
  Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  std::string title = PropertyString(display_, window, netName, utf8);
  if (title.empty()) title = PropertyString(display_, window, XA_WM_NAME, AnyPropertyType);
  return title;
}

bool XServer::Exists(WindowId window) {
  XWindowAttributes a;
  return window != 0 && XGetWindowAttributes(display_, window, &a) != 0;
}

std::optional<WindowSize> XServer::Size(WindowId window) {
  XWindowAttributes a;
  if (window == 0 || !XGetWindowAttributes(display_, window, &a)) return std::nullopt;
  return WindowSize{a.width, a.height};
}

bool XServer::Viewable(WindowId window) {
  XWindowAttributes a;
  return window != 0 && XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

WindowId XServer::WaitForWindow(const std::string& title, Millis deadline) {
  Window found = 0;
  WaitUntil(
      [&] {
        found = FindTitled(display_, DefaultRootWindow(display_), title, true, *this);
        return found != 0;
      },
      deadline, Millis{10});
  if (found) PlaceOnScreen(found, deadline);
  return found;
}

// Windows that ask to be placed by the window manager (freeglut's default position is
// -1, -1) stay where they asked with no manager to place them; part of them then lies
// off the screen, where XGetImage cannot read. Moving such a window to the top-left corner
// is what a window manager would have done for it.
void XServer::PlaceOnScreen(WindowId window, Millis deadline) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, window, &a)) return;
  Window root = DefaultRootWindow(display_), child;
  int x = 0, y = 0;
  XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
  if (x >= 0 && y >= 0) return;
  XMoveWindow(display_, window, 0, 0);
  XSync(display_, False);
  WaitUntil(
      [&] {
        XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
        return (x >= 0 && y >= 0) || !Exists(window);
      },
      deadline);
}

Image XServer::Capture(WindowId window) {
  XWindowAttributes a;
  if (window == 0 || !XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable)
    return {};
  XImage* x = XGetImage(display_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!x) return {};
  Image image(a.width, a.height);
  bool plain = x->bits_per_pixel == 32 && x->red_mask == 0xff0000 && x->green_mask == 0xff00 &&
               x->blue_mask == 0xff && x->byte_order == LSBFirst;
  for (int y = 0; y < a.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(x->data + y * x->bytes_per_line);
    for (int px = 0; px < a.width; ++px) {
      if (plain) {
        const std::uint8_t* p = row + 4 * px;  // B, G, R, unused
        image.set(px, y, {p[2], p[1], p[0]});
      } else {
        image.set(px, y, PixelAt(x, px, y));
      }
    }
  }
  XDestroyImage(x);
  return image;
}

bool XServer::Resize(WindowId window, int width, int height, Millis deadline) {
  if (!Exists(window)) return false;
  XResizeWindow(display_, window, width, height);
  XSync(display_, False);
  WindowSize want{width, height};
  return WaitUntil([&] { return Size(window) == want; }, deadline);
}

bool XServer::Minimise(WindowId window, Millis deadline) {
  if (!Exists(window)) return false;
  XUnmapWindow(display_, window);
  XSync(display_, False);
  return WaitUntil([&] { return Exists(window) && !Viewable(window); }, deadline);
}

bool XServer::Restore(WindowId window, Millis deadline) {
  if (!Exists(window)) return false;
  XMapWindow(display_, window);
  XSync(display_, False);
  return WaitUntil([&] { return Viewable(window); }, deadline);
}

void XServer::RequestRepaint(WindowId window) {
  XWindowAttributes attributes;
  Window child;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display_, window, &attributes) ||
      !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
    return;
  // Magenta, which no test draws, in whatever visual the screen has.
  XColor magenta, exact;
  const int screen = DefaultScreen(display_);
  const unsigned long pixel =
      XAllocNamedColor(display_, DefaultColormap(display_, screen), "magenta", &magenta, &exact)
          ? magenta.pixel
          : WhitePixel(display_, screen);
  // Override-redirect: put where asked at once, whether a window manager runs or not.
  XSetWindowAttributes cover = {};
  cover.background_pixel = pixel;
  cover.override_redirect = True;
  const Window over = XCreateWindow(display_, DefaultRootWindow(display_), x, y,
                                    unsigned(attributes.width), unsigned(attributes.height), 0,
                                    CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixel | CWOverrideRedirect, &cover);
  XMapRaised(display_, over);
  XSync(display_, False);
  XDestroyWindow(display_, over);
  XSync(display_, False);
}

bool XServer::Close(WindowId window) {
  if (!Exists(window)) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
  return sent != 0;
}

std::optional<Image> XServer::WaitForImage(WindowId window,
                                           const std::function<bool(const Image&)>& accept,
                                           Millis deadline) {
  std::optional<Image> result;
  WaitUntil(
      [&] {
        Image image = Capture(window);
        if (image.empty() || !accept(image)) return false;
        result = std::move(image);
        return true;
      },
      deadline, Millis{10});
  return result;
}

std::optional<Image> XServer::WaitForStableImage(WindowId window, Millis deadline,
                                                 int sameInARow, Millis spacing) {
  std::optional<Image> result;
  Image last;
  int same = 0;
  WaitUntil(
      [&] {
        Image image = Capture(window);
        same = (!image.empty() && image == last) ? same + 1 : 1;
        last = std::move(image);
        if (last.empty() || same < sameInARow) return false;
        result = last;
        return true;
      },
      deadline, spacing);
  return result;
}

}  // namespace e2e
