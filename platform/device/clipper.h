// The clipper: cuts triangles to the clip volume in homogeneous space,
//   0 < w,  -w <= x <= w,  -w <= y <= w,  0 <= z <= w  (z planes only with depth clip on).
// A triangle with a NaN or infinite position component is discarded whole.
#pragma once

#include "pipeline.h"

namespace sw {

// Enough for a triangle cut by all seven planes.
constexpr int kMaxClippedVertices = 3 + 7;

// Writes the clipped polygon (convex, in the triangle's winding) to out and returns its
// vertex count: 0 when nothing is left, 3 for a triangle that needed no cut.
int ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 int varyingFloats, bool depthClip, ClipVertex out[kMaxClippedVertices]);

}  // namespace sw
