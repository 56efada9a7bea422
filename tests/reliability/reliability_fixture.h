// What the reliability tests share: a private display, a scratch directory, the demos as
// built, and ways to run one measured (peak memory) or counted (frames shown).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "harness.h"

namespace fs = std::filesystem;

// Sanitized builds: resident memory is the sanitizer's, and the frame counter cannot be
// preloaded ahead of its runtime, so neither is measured there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct Demo {
  const char* path;
  const char* title;
};

inline const Demo kStillDemo{STILL_DEMO_PATH, "Rendering a triangle without any transformations"};
inline const Demo kSpinDemo{SPIN_DEMO_PATH, "Rendering a triangle rotated"};

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ReliabilityRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = e2e::XServer::Start(&error);
    ASSERT_TRUE(server) << error;
    std::string pattern = (fs::temp_directory_path() / "reliability.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
  }
  void TearDown() override {
    program.reset();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  // The environment that preloads the frame counter; empty in sanitized builds.
  std::vector<std::pair<std::string, std::string>> CounterEnvironment(bool countFrames) {
    counting = countFrames && !kSanitized;
    if (!counting) return {};
    fs::remove(scratch / "frames");
    return {{"LD_PRELOAD", FRAME_COUNTER_PATH}, {"FRAME_COUNTER_FILE", (scratch / "frames").string()}};
  }

  // Starts the demo itself (the process is the demo, so signals reach it), on the harness's
  // display or on `display`.
  void Launch(const Demo& demo, const fs::path& workingDirectory, bool countFrames,
              const std::string& display = "") {
    auto env = CounterEnvironment(countFrames);
    if (!display.empty()) env.emplace_back("DISPLAY", display);
    e2e::ProgramSpec spec{demo.path, {}, workingDirectory.string(), env};
    std::string error;
    program = server->Launch(spec, &error);
    ASSERT_TRUE(program) << error;
  }

  // Starts the demo under peak_memory, which records its peak resident memory at exit.
  void LaunchMeasured(const Demo& demo, const fs::path& workingDirectory, bool countFrames) {
    fs::remove(scratch / "peak");
    std::string error;
    program = server->Launch({PEAK_MEMORY_PATH, {(scratch / "peak").string(), demo.path},
                              workingDirectory.string(), CounterEnvironment(countFrames)},
                             &error);
    ASSERT_TRUE(program) << error;
  }

  // Peak resident memory of the last measured run in KiB; 0 when none was recorded.
  long PeakKiB() {
    std::ifstream in(scratch / "peak");
    long kib = 0;
    in >> kib;
    return kib;
  }

  // Frames the demo has handed to its window so far.
  std::uint64_t FramesShown() {
    std::uint64_t frames = 0;
    int fd = open((scratch / "frames").c_str(), O_RDONLY);
    if (fd < 0) return 0;
    if (pread(fd, &frames, sizeof frames, 0) != sizeof frames) frames = 0;
    close(fd);
    return frames;
  }

  // Waits until the demo is seen drawing: two more frames counted, or (without the counter)
  // a picture in its window.
  bool WaitUntilDrawing(e2e::WindowId window) {
    if (counting) {
      std::uint64_t since = FramesShown();
      return e2e::WaitUntil([&] { return FramesShown() >= since + 2; }, e2e::Millis{60000});
    }
    return server->WaitForImage(window, [](const e2e::Image& image) { return !image.empty(); })
        .has_value();
  }

  std::unique_ptr<e2e::XServer> server;
  std::unique_ptr<e2e::Process> program;
  fs::path scratch;
  bool counting = false;
};
