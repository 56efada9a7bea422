// The output merger: converts pixel colours to the render target's UNORM8 format, blends
// them with what the target holds and writes the channels the write mask lets through.
//
// UNORM8 conversion: NaN becomes 0, the value is clamped to [0, 1], then c * 255 + 0.5 is
// truncated. Render targets are R8G8B8A8_UNORM: bytes R, G, B, A, one uint32 per pixel, or B, G, R, A in a
// back buffer lent by the window surface (Texture2D::swapsRedBlue).
#pragma once

#include <cstdint>

#include "pipeline.h"

namespace sw {

uint8_t ToUnorm8(float c);
uint32_t PackUnorm8(const float rgba[4]);

// A pixel packed as R8G8B8A8 in the byte order target keeps (or back: the swap is its own
// inverse). Window-surface back buffers keep blue first.
uint32_t InTargetOrder(const Texture2D& target, uint32_t rgba);

// Stores value into n consecutive pixels, in vector stores.
void FillPixels(uint32_t* row, int n, uint32_t value);

void ClearTarget(Texture2D& target, const float rgba[4]);

// True when colours replace the target's pixels outright: no blending, every channel written.
bool WritesPlainly(const DrawSetup& setup);

// Writes count lanes of the pixel batch (colour in register setup.targetReg) to pixels
// (xs[i], ys[i]), skipping discarded lanes.
void WriteLanes(const DrawSetup& setup, const ShaderBatch& batch, const int* xs, const int* ys,
                int count);

// Writes one colour to pixels x0 .. x1 - 1 of row y, blending and masking as the state says.
void WriteSpan(const DrawSetup& setup, int y, int x0, int x1, const float rgba[4]);

}  // namespace sw
