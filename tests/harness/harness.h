// End-to-end harness: runs a program in a real window on a private virtual X display and
// looks at what it shows.
//
// Each XServer owns one Xvfb (screen 1280x1024, 24 bits a pixel unless asked otherwise) on a
// free display number that Xvfb picks
// itself (-displayfd), so tests running in parallel never share a display. There is no
// window manager on it: a program's own top-level X window is its client area, nothing is
// reparented or decorated, and the harness plays the window manager's part where one is
// needed (the close box is a WM_DELETE_WINDOW message, minimising is unmapping).
//
// Nothing here sleeps for a fixed time to synchronise: every wait polls a condition until a
// deadline and reports whether the condition was met.
//
// Images are top-down (row 0 is the top of the client area), x to the right, 8-bit RGB.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's Display and Window, without pulling Xlib's macros into every test.
struct _XDisplay;

namespace e2e {

using Millis = std::chrono::milliseconds;
using WindowId = unsigned long;  // an X window id; 0 means none

// Deadlines are generous: they bound a hang, they do not measure speed.
inline constexpr Millis kDefaultDeadline{30000};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::string ToString(Rgb c);  // "(r, g, b)", for test messages

class Image {
 public:
  Image() = default;
  Image(int width, int height, Rgb fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  Rgb at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void set(int x, int y, Rgb c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }
  const std::vector<Rgb>& pixels() const { return pixels_; }

  // Number of pixels for which `match` holds.
  int Count(const std::function<bool(Rgb)>& match) const;

  // Writes the image as an 8-bit RGB PNG; false when the file cannot be written.
  bool WritePng(const std::string& path) const;

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;
};

struct WindowSize {
  int width = 0, height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What a program to run looks like. The program inherits the test's environment with DISPLAY
// pointing at the private server; `env` adds or overrides variables ("NAME", "value").
struct ProgramSpec {
  std::string path;
  std::vector<std::string> args;
  std::string workingDirectory;  // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;
};

// How a process ended, as seen by the parent.
struct Ending {
  enum class Kind { kRunning, kExited, kSignalled, kTimedOut };
  Kind kind = Kind::kRunning;
  int exitCode = 0;   // when kExited
  int signal = 0;     // when kSignalled
  double cpuSeconds = 0;  // user + system time of the process, when it has ended

  bool ExitedWith(int code) const { return kind == Kind::kExited && exitCode == code; }
  std::string Describe() const;  // "exited with code 0", "killed by signal 11 (...)", ...
};

class XServer;

// How a private server is set up: its screen's depth in bits a pixel (8, 16, 24 or 30),
// whether it offers shared-memory images (MIT-SHM), whether it has the Render extension,
// and whether its default visual is true colour at any depth (an 8-bit screen's is
// otherwise a colour map).
struct ServerOptions {
  int depth = 24;
  bool sharedMemory = true;
  bool render = true;
  bool trueColor = false;
};

// A started program. Destroying it kills the program (its whole process group) if it is
// still running, and reaps it.
class Process {
 public:
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();  // reaps the process if it has ended

  // User + system CPU time so far: from /proc while running, from the final resource usage
  // once ended.
  double CpuSeconds();

  void Signal(int signal);

  // Waits until the process ends or the deadline passes (then kind is kTimedOut and the
  // process is left running).
  Ending WaitForExit(Millis deadline = kDefaultDeadline);

 private:
  friend class XServer;
  explicit Process(pid_t pid) : pid_(pid) {}
  bool Reap(int options);

  pid_t pid_ = -1;
  bool reaped_ = false;
  Ending ending_;
};

// A private Xvfb and this test's connection to it. Destroying it closes the connection and
// stops the server.
class XServer {
 public:
  // Starts Xvfb and connects; nullptr (with the reason in *error) when either fails.
  static std::unique_ptr<XServer> Start(std::string* error = nullptr,
                                        const ServerOptions& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& displayName() const { return displayName_; }  // ":N"
  _XDisplay* connection() const { return display_; }

  // Starts a program on this display; nullptr (with the reason in *error) when it cannot be
  // started at all (missing file, bad working directory).
  std::unique_ptr<Process> Launch(const ProgramSpec& spec, std::string* error = nullptr);

  // The first viewable window titled `title` (WM_NAME or _NET_WM_NAME); an empty title
  // matches any viewable top-level window. 0 when none appears before the deadline. A window
  // that lies partly above or left of the screen is moved to its top-left corner, as a
  // window manager would place it, so that all of it can be captured.
  WindowId WaitForWindow(const std::string& title, Millis deadline = kDefaultDeadline);

  bool Exists(WindowId window);  // false once the window has been destroyed
  std::string Title(WindowId window);
  std::optional<WindowSize> Size(WindowId window);
  bool Viewable(WindowId window);

  // The window's pixels as the server holds them (XGetImage); empty when the window is gone,
  // not viewable, or not wholly on the 1280x1024 screen.
  Image Capture(WindowId window);

  // Resizes the window and waits until the server reports the new size.
  bool Resize(WindowId window, int width, int height, Millis deadline = kDefaultDeadline);

  // Minimise and restore. With no window manager to iconify, minimising unmaps the window
  // and restoring maps it again; each waits until the map state has changed.
  bool Minimise(WindowId window, Millis deadline = kDefaultDeadline);
  bool Restore(WindowId window, Millis deadline = kDefaultDeadline);

  // Covers the whole window with one of the harness's own, in magenta, and takes it away, as
  // a window dragged across would: the window loses what it showed (the server keeps no copy
  // of it) and is asked to repaint. Until it does, it shows the cover's magenta.
  void RequestRepaint(WindowId window);

  // The close box: sends WM_PROTOCOLS / WM_DELETE_WINDOW as a window manager would. False
  // when the window is gone.
  bool Close(WindowId window);

  // Captures repeatedly until `accept` holds for a capture, and returns that capture;
  // nullopt when the deadline passes first.
  std::optional<Image> WaitForImage(WindowId window, const std::function<bool(const Image&)>& accept,
                                    Millis deadline = kDefaultDeadline);

  // Captures until `sameInARow` consecutive captures, at least `spacing` apart, are identical
  // and not empty; returns the last. nullopt when the picture keeps changing past the deadline.
  std::optional<Image> WaitForStableImage(WindowId window, Millis deadline = kDefaultDeadline,
                                          int sameInARow = 3, Millis spacing = Millis{50});

 private:
  XServer() = default;
  void PlaceOnScreen(WindowId window, Millis deadline);

  pid_t serverPid_ = -1;
  std::string displayName_;
  _XDisplay* display_ = nullptr;
};

// Polls `done` until it holds or the deadline passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, Millis deadline = kDefaultDeadline,
               Millis interval = Millis{5});

}  // namespace e2e
