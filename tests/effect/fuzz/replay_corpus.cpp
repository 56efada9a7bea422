// Runs every file of the fuzzer's corpus through the compiler, as the fuzzer would, so the
// corpus stays a regression test in the ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EveryInputEndsCleanly) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EFFECT_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++count;
  }
  EXPECT_GT(count, 10u) << "the corpus is missing";
}
