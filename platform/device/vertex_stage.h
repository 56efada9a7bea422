// The vertex stage: runs the vertex program on batches of fetched vertices.
#pragma once

#include <vector>

#include "pipeline.h"

namespace sw {

// Shades vertices first .. first + count - 1 into out (resized to count).
void ShadeVertices(const DrawSetup& setup, uint32_t first, uint32_t count, ShaderBatch& batch,
                   std::vector<ClipVertex>& out);

}  // namespace sw
