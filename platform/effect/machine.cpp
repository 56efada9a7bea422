// The shader machine's interpreter: one switch per instruction, one lane loop per case.
#include "machine.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace fx {

namespace {

constexpr int N = sw::ShaderBatch::kLanes;

union Slot {
  float f[N];
  int32_t i[N];
  uint32_t u[N];
};

// The register file lives per thread and grows to the largest program seen.
Slot* RegisterFile(uint32_t slots) {
  thread_local std::vector<Slot> file;
  if (file.size() < slots) file.resize(slots);
  return file.data();
}

float Saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }  // NaN -> 0

int32_t FloatToInt(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

uint32_t FloatToUint(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 4294967295.0f) return UINT32_MAX;
  return uint32_t(f);
}

bool AnyLane(const Slot& m, int count) {
  for (int l = 0; l < count; ++l)
    if (m.u[l]) return true;
  return false;
}

}  // namespace

#define LANES for (int l = 0; l < N; ++l)
#define F1(expr) LANES D.f[l] = (expr); break
#define I1(expr) LANES D.i[l] = (expr); break
#define U1(expr) LANES D.u[l] = (expr); break

void ShaderProgram::Run(sw::ShaderBatch& batch, const std::byte* constants) const {
  Execute(batch, constants);
}

void ShaderProgram::MarkLoops() {
  // A backward jump closes a loop from its target to itself; count how many loops cover
  // each instruction by differences.
  std::vector<int32_t> open(code.size() + 1, 0);
  for (size_t j = 0; j < code.size(); ++j) {
    const Instr& in = code[j];
    if ((in.op == Op::Jump || in.op == Op::JumpIfNone) && in.imm <= j) {
      ++open[in.imm];
      --open[j + 1];
    }
  }
  inLoop_.assign(code.size(), 0);
  loopFree_ = 0;
  int32_t depth = 0;
  for (size_t j = 0; j < code.size(); ++j) {
    depth += open[j];
    inLoop_[j] = depth > 0;
    loopFree_ += depth == 0;
  }
}

RunStats ShaderProgram::Execute(sw::ShaderBatch& batch, const std::byte* constants) const {
  Slot* r = RegisterFile(slots);
  const Instr* code_ = code.data();
  const size_t size = code.size();
  const int count = batch.count;
  // Loop-free code runs at most once, so past this count the run is spending its budget.
  const uint64_t limit = (Overran() ? kOverranRunBudget : kRunBudget) + loopFree_;
  const bool marked = inLoop_.size() == size;  // unmarked code counts as all in loops
  uint64_t done = 0;
  size_t pc = 0;
  while (pc < size) {
    if (++done > limit && (!marked || inLoop_[pc])) [[unlikely]]
      return Overrun(done - 1);
    const Instr& in = code_[pc++];
    Slot& D = r[in.d];
    const Slot& A = r[in.a];
    const Slot& B = r[in.b];
    const Slot& C = r[in.c];
    switch (in.op) {
      case Op::Mov: U1(A.u[l]);
      case Op::MovMask: U1(C.u[l] ? A.u[l] : D.u[l]);
      case Op::Imm: U1(in.imm);
      case Op::LoadConst: {
        uint32_t v;
        std::memcpy(&v, constants + in.imm, 4);
        U1(v);
      }
      case Op::LoadInput: {
        const float* src = batch.input[in.imm][in.imm2];
        F1(src[l]);
      }
      case Op::StoreOutput: {
        float* dst = batch.output[in.imm][in.imm2];
        LANES dst[l] = A.f[l];
        break;
      }
      case Op::CopyInput:
        std::memcpy(batch.output[in.imm][in.imm2], batch.input[in.b][in.c], sizeof(float) * N);
        break;
      case Op::AddF: F1(A.f[l] + B.f[l]);
      case Op::SubF: F1(A.f[l] - B.f[l]);
      case Op::MulF: F1(A.f[l] * B.f[l]);
      case Op::DivF: F1(A.f[l] / B.f[l]);
      case Op::ModF: F1(std::fmod(A.f[l], B.f[l]));
      case Op::MinF: F1(A.f[l] < B.f[l] ? A.f[l] : B.f[l]);
      case Op::MaxF: F1(A.f[l] > B.f[l] ? A.f[l] : B.f[l]);
      case Op::MadF: F1(A.f[l] * B.f[l] + C.f[l]);
      case Op::Atan2: F1(std::atan2(A.f[l], B.f[l]));
      case Op::Pow: F1(std::pow(A.f[l], B.f[l]));
      case Op::Step: F1(B.f[l] >= A.f[l] ? 1.0f : 0.0f);
      case Op::NegF: F1(-A.f[l]);
      case Op::AbsF: F1(std::fabs(A.f[l]));
      case Op::Floor: F1(std::floor(A.f[l]));
      case Op::Ceil: F1(std::ceil(A.f[l]));
      case Op::Frac: F1(A.f[l] - std::floor(A.f[l]));
      case Op::Sqrt: F1(std::sqrt(A.f[l]));
      case Op::Rsqrt: F1(1.0f / std::sqrt(A.f[l]));
      case Op::Exp: F1(std::exp(A.f[l]));
      case Op::Exp2: F1(std::exp2(A.f[l]));
      case Op::Log: F1(std::log(A.f[l]));
      case Op::Log2: F1(std::log2(A.f[l]));
      case Op::Sin: F1(std::sin(A.f[l]));
      case Op::Cos: F1(std::cos(A.f[l]));
      case Op::Tan: F1(std::tan(A.f[l]));
      case Op::Asin: F1(std::asin(A.f[l]));
      case Op::Acos: F1(std::acos(A.f[l]));
      case Op::Atan: F1(std::atan(A.f[l]));
      case Op::SignF: I1(A.f[l] > 0.0f ? 1 : A.f[l] < 0.0f ? -1 : 0);
      case Op::Saturate: F1(Saturate(A.f[l]));
      case Op::LtF: U1(A.f[l] < B.f[l]);
      case Op::LeF: U1(A.f[l] <= B.f[l]);
      case Op::EqF: U1(A.f[l] == B.f[l]);
      case Op::NeF: U1(A.f[l] != B.f[l]);
      case Op::AddI: U1(A.u[l] + B.u[l]);
      case Op::SubI: U1(A.u[l] - B.u[l]);
      case Op::MulI: U1(A.u[l] * B.u[l]);
      case Op::DivI:
        LANES {
          int32_t x = A.i[l], y = B.i[l];
          D.i[l] = y == 0 ? -1 : (y == -1 ? int32_t(0u - uint32_t(x)) : x / y);
        }
        break;
      case Op::ModI:
        LANES {
          int32_t x = A.i[l], y = B.i[l];
          D.i[l] = y == 0 ? -1 : (y == -1 ? 0 : x % y);
        }
        break;
      case Op::DivU: U1(B.u[l] ? A.u[l] / B.u[l] : UINT32_MAX);
      case Op::ModU: U1(B.u[l] ? A.u[l] % B.u[l] : UINT32_MAX);
      case Op::NegI: U1(0u - A.u[l]);
      case Op::AbsI: U1(A.i[l] < 0 ? 0u - A.u[l] : A.u[l]);
      case Op::MinI: I1(A.i[l] < B.i[l] ? A.i[l] : B.i[l]);
      case Op::MaxI: I1(A.i[l] > B.i[l] ? A.i[l] : B.i[l]);
      case Op::MinU: U1(A.u[l] < B.u[l] ? A.u[l] : B.u[l]);
      case Op::MaxU: U1(A.u[l] > B.u[l] ? A.u[l] : B.u[l]);
      case Op::SignI: I1(A.i[l] > 0 ? 1 : A.i[l] < 0 ? -1 : 0);
      case Op::LtI: U1(A.i[l] < B.i[l]);
      case Op::LeI: U1(A.i[l] <= B.i[l]);
      case Op::LtU: U1(A.u[l] < B.u[l]);
      case Op::LeU: U1(A.u[l] <= B.u[l]);
      case Op::EqI: U1(A.u[l] == B.u[l]);
      case Op::NeI: U1(A.u[l] != B.u[l]);
      case Op::And: U1(A.u[l] & B.u[l]);
      case Op::Or: U1(A.u[l] | B.u[l]);
      case Op::Xor: U1(A.u[l] ^ B.u[l]);
      case Op::Not: U1(~A.u[l]);
      case Op::Shl: U1(A.u[l] << (B.u[l] & 31));
      case Op::Shr: I1(A.i[l] >> (B.u[l] & 31));
      case Op::ShrU: U1(A.u[l] >> (B.u[l] & 31));
      case Op::AndNot: U1(A.u[l] & ~B.u[l]);
      case Op::I2F: F1(float(A.i[l]));
      case Op::U2F: F1(float(A.u[l]));
      case Op::F2I: I1(FloatToInt(A.f[l]));
      case Op::F2U: U1(FloatToUint(A.f[l]));
      case Op::FToBool: U1(A.f[l] != 0.0f);
      case Op::IToBool: U1(A.u[l] != 0);
      case Op::Select: U1(A.u[l] ? B.u[l] : C.u[l]);
      case Op::Jump:
        pc = in.imm;
        break;
      case Op::JumpIfNone:
        if (!AnyLane(A, count)) pc = in.imm;
        break;
      case Op::Discard:
        for (int l = 0; l < count; ++l)
          if (A.u[l]) batch.discarded[l] = true;
        break;
      case Op::Gather: {
        uint32_t last = in.imm2 - 1;
        LANES {
          uint32_t k = B.i[l] < 0 ? 0u : (B.u[l] > last ? last : B.u[l]);
          D.u[l] = r[in.a + k * in.imm].u[l];
        }
        break;
      }
      case Op::Scatter:
        LANES {
          uint32_t k = B.u[l];
          if (k < in.imm2 && C.u[l]) r[in.d + k * in.imm].u[l] = A.u[l];
        }
        break;
    }
  }
  return RunStats{done, true};
}

RunStats ShaderProgram::Overrun(uint64_t done) const {
  overran_.store(true, std::memory_order_relaxed);
  return RunStats{done, false};
}

}  // namespace fx
