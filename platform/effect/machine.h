// The shader machine: a register program over structure-of-arrays batches.
//
// Every register ("slot") holds one 32-bit scalar for each of ShaderBatch::kLanes lanes, and
// every instruction is one loop over all lanes, so GCC turns most of them into vector code
// and the cost of decoding an instruction is shared by the whole batch. Lanes past
// batch.count compute garbage that is never stored.
//
// Control flow is structured and uses masks: a mask slot holds 1 for a lane that is active
// and 0 for one that is not. Stores to variables under control flow go through MovMask;
// JumpIfNone skips code no lane needs. Loops are bounded: a run that takes more than
// kLoopBudget backward jumps stops where it is, and a program that did so once is held to
// kPoisonedLoopBudget afterwards, so a shader that never ends costs one slow batch, not a
// frozen frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "../device/program.h"

namespace fx {

enum class Op : uint8_t {
  // moves: d = a; d = c ? a : d; d = imm; d = constants[imm]; d = input[imm][imm2];
  // output[imm][imm2] = a; output[imm][imm2] = input[b][c] (an input passed straight on)
  Mov, MovMask, Imm, LoadConst, LoadInput, StoreOutput, CopyInput,
  // float arithmetic
  AddF, SubF, MulF, DivF, ModF, MinF, MaxF, MadF, Atan2, Pow, Step,
  NegF, AbsF, Floor, Ceil, Frac, Sqrt, Rsqrt, Exp, Exp2, Log, Log2, Sin, Cos, Tan, Asin, Acos,
  Atan, SignF, Saturate,
  LtF, LeF, EqF, NeF,
  // integer arithmetic (two's complement; division by zero gives all ones, as on the GPU)
  AddI, SubI, MulI, DivI, ModI, DivU, ModU, NegI, AbsI, MinI, MaxI, MinU, MaxU, SignI,
  LtI, LeI, LtU, LeU, EqI, NeI,
  And, Or, Xor, Not, Shl, Shr, ShrU, AndNot,
  // conversions
  I2F, U2F, F2I, F2U, FToBool, IToBool,
  // d = a ? b : c
  Select,
  // control: jump to imm; jump to imm when no lane of mask a is set; discard the lanes of a
  Jump, JumpIfNone, Discard,
  // d = slot[a + clamp(index b) * imm], imm2 elements; slot[d + index b * imm] = a where mask c
  Gather, Scatter,
};

struct Instr {
  Op op;
  uint16_t d = 0, a = 0, b = 0, c = 0;
  uint32_t imm = 0, imm2 = 0;
};

constexpr uint32_t kLoopBudget = 1u << 16;
constexpr uint32_t kPoisonedLoopBudget = 1u << 8;

class ShaderProgram final : public sw::Program {
 public:
  void Run(sw::ShaderBatch& batch, const std::byte* constants) const override;

  std::vector<Instr> code;
  uint32_t slots = 0;
  std::string name;  // the function it was compiled from

 private:
  mutable std::atomic<bool> exceededBudget_{false};
};

}  // namespace fx
