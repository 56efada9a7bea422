// Native code for shader programs: a program is translated once, at its first run by the
// device (never for a program the device only ever runs on one lane to fill a draw with its
// result), into x86-64 vector code through Xbyak, which assembles in memory without a
// library to load. Two targets: AVX2 (eight lanes a step) where the processor has it, SSE2
// (four lanes, the x86-64 baseline) elsewhere.
//
// Each straight run of lane-wise instructions becomes one loop over the batch's lanes, a
// step of eight (or four) lanes at a time, whose body keeps the run's values in vector
// registers and writes back only what is read after the run. Jumps and the checks of
// JumpIfNone sit between these loops, as the interpreter's branches do.
//
// The translation keeps the interpreter's meaning bit for bit: the same IEEE operation for
// each instruction, in the same order, never fused; comparisons, selects and conversions
// with the interpreter's NaN and overflow rules; the operations it has no instructions of
// its own for (the C library's functions, integer division, gathers, discards, a geometry
// program's appends to its stream and strip cuts, and on SSE2 the roundings and variable
// shifts) call the interpreter's own code for that one instruction. Work is counted as the interpreter counts it and checked at the same
// backward jumps, so both stop a runaway loop at the same place.
//
// A program with an instruction the translator does not know gets no native code: it runs
// in the interpreter, never in something close. The generated code keeps its state in the
// register file it is given and on its stack, so any number of threads may run it at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine.h"

namespace fx {

// The instruction sets native code is made for; None runs every program in the interpreter.
enum class NativeTarget : uint8_t { None, Sse2, Avx2 };

// The native code the programs of one effect may take together, in mapped bytes (whole
// pages). A program whose translation would pass it runs in the interpreter instead, so an
// effect of many long programs costs at most this much beside its instructions.
class NativeCodeBudget {
 public:
  static constexpr size_t kEffectBytes = size_t(32) << 20;

  explicit NativeCodeBudget(size_t bytes = kEffectBytes) : left_(bytes) {}
  // Takes bytes from what is left, or nothing when fewer are left.
  bool Take(size_t bytes);
  void Give(size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }
  size_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<size_t> left_;
};

class NativeCode {
 public:
  // Register-file slots native code uses beyond the program's own (the lanes in use).
  static constexpr uint32_t kExtraSlots = 1;

  // Native code for program on target, or null when it must run in the interpreter (also
  // when the program's budget, if it has one, has too little left).
  static std::unique_ptr<NativeCode> Compile(const ShaderProgram& program,
                                             NativeTarget target = Target());
  // The target programs are translated for from now on: the best this processor runs, or
  // the one the environment variable FX_NATIVE_CODE names (avx2, sse2, none) where the
  // processor runs it, read once. SetTarget changes it the same way, for tests and
  // benchmarks that compare the targets.
  static NativeTarget Target();
  static void SetTarget(NativeTarget target);
  // The target FX_NATIVE_CODE set to name asks for, where the processor runs it; the best
  // this processor runs for any other name, and when it is not set (null).
  static NativeTarget Named(const char* name);
  // Whether this processor runs code made for target.
  static bool Supported(NativeTarget target);

  ~NativeCode();
  // r has the program's slots plus kExtraSlots.
  sw::RunResult Run(Slot* r, sw::ShaderBatch& batch, const std::byte* constants,
                    uint64_t budget) const;

  size_t size() const { return size_; }  // bytes of machine code
  size_t mapped() const;                  // bytes of the pages holding it
  NativeTarget target() const { return target_; }

 private:
  struct Impl;
  explicit NativeCode(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  size_t size_ = 0;
  NativeTarget target_ = NativeTarget::None;
  using Entry = uint64_t (*)(Slot*, sw::ShaderBatch*, const std::byte*, uint64_t);
  Entry entry_ = nullptr;
};

}  // namespace fx
