// libFuzzer target over the effect compiler: any bytes must compile or fail with a message,
// and a compiled pixel program must run on a batch and return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fx::CompiledEffect effect;
  fx::Diagnostic error;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!fx::CompileEffect(source, "fuzz.fx", {}, &effect, &error)) return error.message.empty() ? 1 : 0;
  auto batch = std::make_unique<sw::ShaderBatch>();
  batch->count = sw::ShaderBatch::kLanes;
  std::vector<std::byte> constants(effect.constantBytes + 16);
  for (const auto& t : effect.techniques)
    for (const auto& p : t.passes) {
      p.vertex->Run(*batch, constants.data());
      if (p.pixel) p.pixel->Run(*batch, constants.data());
    }
  return 0;
}
