// The process entry of a window-system program: main hands over to the program's wWinMain
// with the executable's instance, no previous instance, the command line after the program
// name (as a wide string) and SW_SHOWDEFAULT, and returns its result as the exit code.
// Objects of the layer still alive at that point are reported on standard error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "lifetime.h"
#include "live_objects.h"

namespace {

// How many bytes a UTF-8 sequence with this first byte has; 0 if none starts with it.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

// Decodes UTF-8; a malformed byte becomes U+FFFD.
std::wstring Widen(const std::string& text) {
  std::wstring wide;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(lead);
    bool valid = length > 0 && i + length <= text.size();
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next >> 6) == 0x2;
      code = (code << 6) | (next & 0x3F);
    }
    wide.push_back(valid ? static_cast<wchar_t>(code) : L'\uFFFD');
    i += valid ? length : 1;
  }
  return wide;
}

// The arguments joined by spaces; one with a space, a tab or nothing in it is quoted.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 1) line += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      line += argument;
      continue;
    }
    line += '"';
    for (char c : argument) {
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring commandLine = Widen(CommandLine(argc, argv));
  const int result =
      wWinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  win::ShutdownWindowSystem();
  // The layer's leak report, as a debug layer gives at exit: silent when the program
  // released everything it created, which every program here must.
  const long alive = platform::LiveObjectCount();
  if (alive != 0) std::fprintf(stderr, "platform: %ld objects still alive at exit\n", alive);
  return result;
}
