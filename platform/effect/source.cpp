// Reading effect source files, with the size limit applied before anything is read whole.
#include <cstdio>

#include "compiler.h"
#include "diagnostics.h"

namespace fx {

ReadResult ReadSourceFile(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::NotFound;
  text->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (text->size() + n > kMaxSourceBytes) {
      std::fclose(f);
      return ReadResult::TooLarge;
    }
    text->append(buf, n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? ReadResult::NotFound : ReadResult::Ok;
}

}  // namespace fx
