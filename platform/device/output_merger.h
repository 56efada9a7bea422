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

// Branch-free so that loops over many values vectorise: the comparisons become max/min.
inline uint8_t ToUnorm8(float c) {
  c = c > 0.0f ? c : 0.0f;  // NaN fails the test and becomes 0
  c = c < 1.0f ? c : 1.0f;
  return uint8_t(int32_t(c * 255.0f + 0.5f));
}

inline uint32_t PackUnorm8(const float rgba[4]) {
  return uint32_t(ToUnorm8(rgba[0])) | uint32_t(ToUnorm8(rgba[1])) << 8 |
         uint32_t(ToUnorm8(rgba[2])) << 16 | uint32_t(ToUnorm8(rgba[3])) << 24;
}

// A pixel packed as R8G8B8A8 in the byte order target keeps (or back: the swap is its own
// inverse). Window-surface back buffers keep blue first.
uint32_t InTargetOrder(const Texture2D& target, uint32_t rgba);

// Stores value into n consecutive pixels, in vector stores.
void FillPixels(uint32_t* row, int n, uint32_t value);

void ClearTarget(Texture2D& target, const float rgba[4]);

// True when colours replace the target's pixels outright: no blending, every channel written.
bool WritesPlainly(const DrawSetup& setup);

// Consecutive pixels x0 .. x0 + n - 1 of row y, held by consecutive lanes of a pixel batch.
struct PixelRun {
  int y, x0, n;
};

// Writes the batch's lanes (colour in register setup.targetReg) to the pixels of runs, in
// order: the first run's pixels are lanes 0 .. n - 1, and so on. Discarded lanes are skipped
// when checkDiscard is set; otherwise batch.discarded is not read.
void WriteRuns(const DrawSetup& setup, const ShaderBatch& batch, const PixelRun* runs,
               int runCount, bool checkDiscard);

// Writes one colour to pixels x0 .. x1 - 1 of row y, blending and masking as the state says.
void WriteSpan(const DrawSetup& setup, int y, int x0, int x1, const float rgba[4]);

}  // namespace sw
