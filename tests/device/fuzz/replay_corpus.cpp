// Runs every file of the rasterizer fuzzer's corpus through its entry point, so the corpus
// stays a regression test in the ordinary build (a breach aborts the test).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

size_t ReplayDirectory(const char* directory) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  return count;
}

}  // namespace

TEST(RasterizeCorpus, NoInputWritesOutsideItsViewport) {
  EXPECT_GE(ReplayDirectory(RASTERIZE_FUZZ_CORPUS), 5u) << "the corpus is missing";
}
