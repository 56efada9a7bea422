// Programs for device tests, built through the same interface the effect compiler uses.
#pragma once

#include <functional>
#include <memory>

#include "program.h"

namespace devtest {

using RunFn = std::function<void(sw::ShaderBatch&, const std::byte*)>;

class LambdaProgram final : public sw::Program {
 public:
  explicit LambdaProgram(RunFn run) : run_(std::move(run)) {}
  void Run(sw::ShaderBatch& batch, const std::byte* constants) const override {
    run_(batch, constants);
  }

 private:
  RunFn run_;
};

inline sw::SignatureElement Element(const char* name, uint32_t reg, uint32_t components = 4,
                                    sw::SystemValue sv = sw::SystemValue::None,
                                    uint32_t index = 0) {
  sw::SignatureElement e;
  e.semanticName = name;
  e.semanticIndex = index;
  e.reg = reg;
  e.components = components;
  e.systemValue = sv;
  return e;
}

// Copies input register from to output register to, four components, every lane.
inline void Copy(sw::ShaderBatch& b, int from, int to) {
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < b.count; ++i) b.output[to][c][i] = b.input[from][c][i];
}

// POSITION (register 0) straight to SV_Position (register 2, to prove registers are read from
// the signature).
inline std::shared_ptr<sw::Program> PassThroughVS() {
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    Copy(b, 0, 2);
  });
  p->stage = sw::ShaderStage::Vertex;
  p->inputs = {Element("POSITION", 0)};
  p->outputs = {Element("SV_Position", 2, 4, sw::SystemValue::Position)};
  return p;
}

// POSITION and COLOR in; SV_Position and COLOR out.
inline std::shared_ptr<sw::Program> ColorVS() {
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    Copy(b, 0, 0);
    Copy(b, 1, 5);
  });
  p->stage = sw::ShaderStage::Vertex;
  p->inputs = {Element("POSITION", 0), Element("COLOR", 1)};
  p->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("COLOR", 5)};
  return p;
}

// Writes the float4 at the start of its constant buffer.
inline std::shared_ptr<sw::Program> ConstantColorPS() {
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte* k) {
    const float* color = reinterpret_cast<const float*>(k);
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < b.count; ++i) b.output[1][c][i] = color[c];
  });
  p->stage = sw::ShaderStage::Pixel;
  p->outputs = {Element("SV_Target", 1, 4, sw::SystemValue::Target)};
  p->constantBytes = 16;
  p->dependsOnInputs = false;
  return p;
}

// Writes its interpolated "color" input (semantic matched case-insensitively, register 3).
inline std::shared_ptr<sw::Program> InterpolatedColorPS() {
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    Copy(b, 3, 0);
  });
  p->stage = sw::ShaderStage::Pixel;
  p->inputs = {Element("color", 3)};
  p->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  return p;
}

// Writes ((x + 0.25) / 255, (y + 0.25) / 255, 0, 1) from SV_Position, discarding pixels left of discardLeftOf.
inline std::shared_ptr<sw::Program> PositionPS(float discardLeftOf = -1) {
  auto p = std::make_shared<LambdaProgram>([discardLeftOf](sw::ShaderBatch& b, const std::byte*) {
    for (int i = 0; i < b.count; ++i) {
      b.output[0][0][i] = (b.input[0][0][i] + 0.25f) / 255.0f;
      b.output[0][1][i] = (b.input[0][1][i] + 0.25f) / 255.0f;
      b.output[0][2][i] = 0;
      b.output[0][3][i] = 1;
      if (b.input[0][0][i] < discardLeftOf) b.discarded[i] = true;
    }
  });
  p->stage = sw::ShaderStage::Pixel;
  p->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  p->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  p->usesDiscard = discardLeftOf >= 0;
  return p;
}

// A pixel program that writes red and reports `work` per run; given less budget than that
// it stops partway, leaving green in its outputs as a stopped run leaves whatever it had.
class MeteredPS final : public sw::Program {
 public:
  explicit MeteredPS(uint64_t work) : work_(work) {
    stage = sw::ShaderStage::Pixel;
    inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  }
  void Run(sw::ShaderBatch& b, const std::byte*) const override { Fill(b, Red); }
  sw::RunResult RunBounded(sw::ShaderBatch& b, const std::byte*, uint64_t budget) const override {
    if (work_ > budget) {
      Fill(b, Green);
      return {budget + 1, false};
    }
    Fill(b, Red);
    return {work_, true};
  }

 private:
  static constexpr float Red[4] = {1, 0, 0, 1}, Green[4] = {0, 1, 0, 1};
  static void Fill(sw::ShaderBatch& b, const float (&colour)[4]) {
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < b.count; ++i) b.output[0][c][i] = colour[c];
  }
  uint64_t work_;
};

// PassThroughVS that adds the vertices it shades to *shaded and reports `work` per run, so
// that a draw of far more vertices than meant stops at the work limit within a few runs.
class CountingVS final : public sw::Program {
 public:
  CountingVS(uint64_t* shaded, uint64_t work) : shaded_(shaded), work_(work) {
    stage = sw::ShaderStage::Vertex;
    inputs = {Element("POSITION", 0)};
    outputs = {Element("SV_Position", 2, 4, sw::SystemValue::Position)};
  }
  void Run(sw::ShaderBatch& b, const std::byte*) const override {
    Copy(b, 0, 2);
    *shaded_ += uint64_t(b.count);
  }
  sw::RunResult RunBounded(sw::ShaderBatch& b, const std::byte* k, uint64_t budget) const override {
    if (work_ > budget) return {budget + 1, false};
    Run(b, k);
    return {work_, true};
  }

 private:
  uint64_t* shaded_;
  uint64_t work_;
};

}  // namespace devtest
