// e2e_screenshot PROGRAM WORKDIR OUT.png [SECONDS]
//
// Runs PROGRAM in WORKDIR on a private virtual display, lets it draw for SECONDS (default
// 3), saves its window as OUT.png, then closes the window as a user would. Exit code 0 when
// the screenshot was saved.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s PROGRAM WORKDIR OUT.png [SECONDS]\n", argv[0]);
    return 2;
  }
  double seconds = argc == 5 ? std::atof(argv[4]) : 3.0;
  std::string error;
  auto server = e2e::XServer::Start(&error);
  if (!server) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto program = server->Launch({argv[1], {}, argv[2], {}}, &error);
  if (!program) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  e2e::WindowId window = server->WaitForWindow("");
  if (!window) {
    std::fprintf(stderr, "%s showed no window (%s)\n", argv[1],
                 program->WaitForExit(e2e::Millis{1000}).Describe().c_str());
    return 1;
  }
  // Watching the program for a while is the point here, so this is a plain wait.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  e2e::Image image = server->Capture(window);
  bool saved = image.WritePng(argv[3]);
  if (!saved) std::fprintf(stderr, "cannot capture the window or write %s\n", argv[3]);
  server->Close(window);
  e2e::Ending ending = program->WaitForExit(e2e::Millis{10000});
  std::string name = argv[1];
  name = name.substr(name.rfind('/') + 1);
  std::printf("%s: %dx%d window saved to %s; after closing it, the program %s\n", name.c_str(),
              image.width(), image.height(), argv[3], ending.Describe().c_str());
  return saved ? 0 : 1;
}
