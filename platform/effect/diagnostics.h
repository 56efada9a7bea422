// Where a diagnostic points and how the compiler stops at the first error.
//
// Lines and columns count from 1; a column counts bytes, so a tab is one column. Inside the
// compiler an error is thrown as CompileError and caught at the API boundary (CompileEffect):
// no exception ever leaves the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fx {

struct Loc {
  int line = 1;
  int col = 1;
};

struct CompileError {
  Loc loc;
  std::string message;
};

[[noreturn]] inline void Fail(Loc loc, std::string message) {
  throw CompileError{loc, std::move(message)};
}

// Limits that keep hostile input bounded; each one gives its own message.
constexpr size_t kMaxSourceBytes = 4u << 20;
constexpr size_t kMaxIdentifierLength = 255;
constexpr size_t kMaxTokens = 1u << 18;
constexpr int kMaxNesting = 200;
constexpr uint32_t kMaxArrayLength = 65536;
constexpr uint32_t kMaxTypeComponents = 65536;
constexpr int kMaxPasses = 256;
constexpr int kMaxTechniques = 256;
constexpr size_t kMaxInstructions = 1u << 16;
constexpr size_t kMaxSlots = 4096;

}  // namespace fx
