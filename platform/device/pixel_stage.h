// The pixel stage: interpolates the covered pixels' inputs, runs the pixel program on batches
// of them and hands the colours to the output merger.
//
// A pixel program whose outputs depend on its constants alone (and that never discards) runs
// once per draw; its colour is then written span by span without a run per pixel. One that
// only passes interpolated inputs to the target (written plainly) is not run at all: each
// span's colours are interpolated and packed straight into the row, as the batch path would
// compute them bit for bit.
#pragma once

#include <cstdint>

#include "output_merger.h"
#include "pipeline.h"
#include "rasterizer.h"

namespace sw {

class PixelStage {
 public:
  explicit PixelStage(ShaderBatch& batch) : batch_(batch) {}

  void BeginDraw(const DrawSetup& setup);
  // The rasterizer fills this in before BeginTriangle.
  TriangleSetup& triangle() { return triangle_; }
  void BeginTriangle() { lanes_ = runCount_ = 0; }
  // Pixels x0 .. x1 - 1 of row y are covered.
  void Span(int y, int x0, int x1);
  void EndTriangle() { Flush(); }

 private:
  bool FindDirectPath(const DrawSetup& setup);
  void DirectSpan(int y, int x0, int x1);
  void Flush();
  void Interpolate();

  ShaderBatch& batch_;
  const DrawSetup* setup_ = nullptr;
  TriangleSetup triangle_;
  bool constant_ = false;
  bool plain_ = false;
  bool direct_ = false;
  // The direct path: the varying plane feeding each target channel (R, G, B, A as the
  // program writes them) or -1, and the packed bits of the channels left at their defaults.
  int channelPlane_[4] = {};
  uint32_t fixedBits_ = 0;
  float color_[4] = {};
  uint32_t packed_ = 0;
  int lanes_ = 0;  // pixels gathered for the next run of the program
  int runCount_ = 0;
  PixelRun runs_[ShaderBatch::kLanes];
};

}  // namespace sw
