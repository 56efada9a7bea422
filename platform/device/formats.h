// What the device knows about each format it supports: size and how its components read.
#pragma once

#include <dxgiformat.h>

#include <cstdint>

namespace sw {

enum class FormatKind : uint8_t { Float, Unorm, Uint, Sint };

struct FormatInfo {
  uint32_t bytes = 0;       // per element; 0 for an unsupported format
  uint32_t components = 0;  // 1 to 4
  FormatKind kind = FormatKind::Float;
};

FormatInfo DescribeFormat(DXGI_FORMAT format);
// Formats a render target may have: four 8-bit normalized components.
bool IsRenderTargetFormat(DXGI_FORMAT format);

}  // namespace sw
