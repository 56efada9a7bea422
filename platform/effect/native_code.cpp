// The translator from machine instructions to AVX2 or SSE2 code. Register use in the
// generated function (System V: r = rdi, batch = rsi, constants = rdx, budget = rcx):
//   rbx  the register file          r12  the batch        r13  the constants
//   r14  the budget                 r15  instructions executed so far
//   rbp  the byte offset of the lane group a loop is at, within a slot
//   v0..v13  the values of the run being translated and temporaries
//   v14  all ones      v15  zero    (set again after every call out, which may change them)
// A lane group is eight lanes (a ymm register) on AVX2 and four (an xmm register) on SSE2;
// slot s of the group at rbp lives at [rbx + rbp + s * sizeof(Slot)], constants the code
// needs in a pool after it, one vector each.
#define XBYAK_NO_EXCEPTION
#include "native_code.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xbyak/xbyak.h>

#include "close_request.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace fx {

namespace {

constexpr uint32_t kSlotBytes = sizeof(Slot);
constexpr uint64_t kStopped = uint64_t(1) << 63;
// Code bytes an instruction may need at most: a call out, a JumpIfNone's loop, or a lane
// operation of up to eight vector instructions with its loads, spills and constants. Then
// the prologue, epilogue and the fixed constants.
constexpr size_t kBytesPerInstruction = 256;
constexpr size_t kFixedBytes = 4096;

using namespace Xbyak;
using namespace Xbyak::util;

// How the translator handles an instruction.
enum class Kind : uint8_t { Unknown, Lanes, CallOut, Jump, JumpIfNone };

Kind KindOf(Op op, bool wide) {
  switch (op) {
    case Op::Mov: case Op::MovMask: case Op::Imm: case Op::LoadConst: case Op::LoadInput:
    case Op::StoreOutput: case Op::CopyInput: case Op::AddF: case Op::SubF: case Op::MulF:
    case Op::DivF: case Op::MinF: case Op::MaxF: case Op::MadF: case Op::Step: case Op::NegF:
    case Op::AbsF: case Op::Sqrt: case Op::Rsqrt: case Op::SignF: case Op::Saturate:
    case Op::LtF: case Op::LeF: case Op::EqF: case Op::NeF: case Op::AddI: case Op::SubI:
    case Op::MulI: case Op::NegI: case Op::AbsI: case Op::MinI: case Op::MaxI: case Op::MinU:
    case Op::MaxU: case Op::SignI: case Op::LtI: case Op::LeI: case Op::LtU: case Op::LeU:
    case Op::EqI: case Op::NeI: case Op::And: case Op::Or: case Op::Xor: case Op::Not:
    case Op::AndNot: case Op::I2F: case Op::F2I: case Op::FToBool: case Op::IToBool:
    case Op::Select: case Op::DerivX: case Op::DerivY:
      return Kind::Lanes;
    // SSE2 has no rounding instruction (the C library's functions round instead) and no
    // shift by a count per lane.
    case Op::Floor: case Op::Ceil: case Op::Frac: case Op::RoundNE: case Op::Trunc:
    case Op::Shl: case Op::Shr: case Op::ShrU:
      return wide ? Kind::Lanes : Kind::CallOut;
    // The interpreter's own lane loops, exact by definition.
    case Op::ModF: case Op::Atan2: case Op::Pow: case Op::Exp: case Op::Exp2: case Op::Log:
    case Op::Log2: case Op::Sin: case Op::Cos: case Op::Tan: case Op::Asin: case Op::Acos:
    case Op::Atan: case Op::DivI: case Op::ModI: case Op::DivU: case Op::ModU: case Op::U2F:
    case Op::F2U: case Op::Discard: case Op::Gather: case Op::Scatter: case Op::Emit:
    case Op::Cut:
      return Kind::CallOut;
    case Op::Jump: return Kind::Jump;
    case Op::JumpIfNone: return Kind::JumpIfNone;
    default: return Kind::Unknown;  // an operation newer than the translator
  }
}

// The operand fields an instruction reads, and whether it replaces d whole. Gather and
// Scatter reach further (Reach below).
struct Access {
  bool d = false, a = false, b = false, c = false;
  bool writes = false;  // replaces slot d in every lane
};

Access AccessOf(Op op) {
  Access x;
  switch (op) {
    case Op::Imm: case Op::LoadConst: case Op::LoadInput: x.writes = true; break;
    case Op::StoreOutput: case Op::Discard: case Op::JumpIfNone: case Op::Emit: case Op::Cut:
      x.a = true;
      break;
    case Op::CopyInput: case Op::Jump: break;
    case Op::MovMask: x.a = x.c = x.d = true; x.writes = true; break;
    case Op::MadF: case Op::Select: x.a = x.b = x.c = x.writes = true; break;
    case Op::Gather: x.b = x.writes = true; break;
    case Op::Scatter: x.a = x.b = x.c = true; break;
    case Op::Mov: case Op::NegF: case Op::AbsF: case Op::Floor: case Op::Ceil: case Op::Frac:
    case Op::Sqrt: case Op::Rsqrt: case Op::Exp: case Op::Exp2: case Op::Log: case Op::Log2:
    case Op::Sin: case Op::Cos: case Op::Tan: case Op::Asin: case Op::Acos: case Op::Atan:
    case Op::SignF: case Op::Saturate: case Op::RoundNE: case Op::Trunc: case Op::NegI:
    case Op::AbsI: case Op::SignI: case Op::Not: case Op::I2F: case Op::U2F: case Op::F2I:
    case Op::F2U: case Op::FToBool: case Op::IToBool: case Op::DerivX: case Op::DerivY:
      x.a = x.writes = true;
      break;
    default:  // two operands
      x.a = x.b = x.writes = true;
      break;
  }
  return x;
}

// The slots a Gather reads (from a) or a Scatter may write (from d): imm2 of them, imm apart.
struct Reach {
  uint32_t first, count, stride;
};

bool HasReach(const Instr& in) { return in.op == Op::Gather || in.op == Op::Scatter; }
Reach ReachOf(const Instr& in) {
  return {in.op == Op::Gather ? in.a : in.d, in.imm2, in.imm};
}

// Which slots hold a value some later instruction may read, after each instruction: the
// usual backward analysis over the program's jumps. Programs too large for it to be cheap
// keep every slot live, which only costs stores.
class Liveness {
 public:
  Liveness(const std::vector<Instr>& code, uint32_t slots) : code_(code) {
    const size_t n = code.size();
    words_ = (slots + 63) / 64;
    if (n * words_ > (size_t(1) << 18)) return;  // all live
    in_.assign((n + 1) * words_, 0);
    std::vector<uint64_t> row(words_);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t j = n; j-- > 0;) {
        Out(j, row.data());
        Transfer(code[j], row.data());
        uint64_t* in = &in_[j * words_];
        if (std::memcmp(in, row.data(), words_ * 8) != 0) {
          std::memcpy(in, row.data(), words_ * 8);
          changed = true;
        }
      }
    }
    known_ = true;
  }

  // Whether slot may be read after instruction j before it is written again.
  bool LiveAfter(size_t j, uint32_t slot) const {
    if (!known_) return true;
    const Instr& in = code_[j];
    auto bit = [&](size_t row) { return (in_[row * words_ + slot / 64] >> (slot % 64)) & 1; };
    if (in.op == Op::Jump) return bit(in.imm);
    return bit(j + 1) || (in.op == Op::JumpIfNone && bit(in.imm));
  }

 private:
  void Out(size_t j, uint64_t* row) const {
    const Instr& in = code_[j];
    std::memset(row, 0, words_ * 8);
    auto add = [&](size_t from) {
      for (size_t w = 0; w < words_; ++w) row[w] |= in_[from * words_ + w];
    };
    if (in.op != Op::Jump) add(j + 1);
    if (in.op == Op::Jump || in.op == Op::JumpIfNone) add(in.imm);
  }

  static void Set(uint64_t* row, uint32_t s) { row[s / 64] |= uint64_t(1) << (s % 64); }

  static void Transfer(const Instr& in, uint64_t* row) {
    const Access x = AccessOf(in.op);
    if (x.writes) row[in.d / 64] &= ~(uint64_t(1) << (in.d % 64));
    if (x.d) Set(row, in.d);
    if (x.a) Set(row, in.a);
    if (x.b) Set(row, in.b);
    if (x.c) Set(row, in.c);
    if (HasReach(in)) {
      const Reach reach = ReachOf(in);
      for (uint32_t k = 0; k < reach.count; ++k) Set(row, reach.first + k * reach.stride);
    }
  }

  const std::vector<Instr>& code_;
  size_t words_ = 0;
  std::vector<uint64_t> in_;  // live before each instruction, and at the end
  bool known_ = false;
};

// Whether the translator can take the program at all: known operations, operands within
// its slots, jumps and batch registers within range.
bool Translatable(const std::vector<Instr>& code, uint32_t slots) {
  const size_t n = code.size();
  auto inside = [&](uint32_t s) { return s < slots; };
  for (const Instr& in : code) {
    if (KindOf(in.op, false) == Kind::Unknown) return false;
    const Access x = AccessOf(in.op);
    if ((x.d || x.writes) && !inside(in.d)) return false;
    if ((x.a && !inside(in.a)) || (x.b && !inside(in.b)) || (x.c && !inside(in.c))) return false;
    if (HasReach(in)) {
      const Reach reach = ReachOf(in);
      if (reach.count == 0 || uint64_t(reach.first) + uint64_t(reach.count - 1) * reach.stride >=
                                  slots)
        return false;
    }
    switch (in.op) {
      case Op::Jump: case Op::JumpIfNone:
        if (in.imm > n) return false;
        break;
      case Op::LoadInput: case Op::StoreOutput:
        if (in.imm >= uint32_t(sw::ShaderBatch::kRegisters) || in.imm2 >= 4) return false;
        break;
      case Op::CopyInput:
        if (in.imm >= uint32_t(sw::ShaderBatch::kRegisters) || in.imm2 >= 4 ||
            in.b >= sw::ShaderBatch::kRegisters || in.c >= 4)
          return false;
        break;
      case Op::LoadConst:
        if (in.imm > (uint32_t(1) << 30)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

class Emitter : public CodeGenerator {
 public:
  // Assembles into buffer, at least bytes long; the code refers to nothing inside it by
  // address, so it runs wherever it is copied to.
  // The instructions calls out run are copied to callOuts, which must have room for all.
  Emitter(const std::vector<Instr>& code, uint32_t slots, bool wide, uint8_t* buffer, size_t bytes,
          std::vector<Instr>* callOuts)
      : CodeGenerator(bytes, buffer),
        callOuts_(*callOuts),
        code_(code),
        live_(code, slots),
        valid_(slots),
        wide_(wide),
        step_(wide ? 32 : 16),
        labels_(code.size() + 1) {}

  bool Translate() {
    FindLeaders();
    Prologue();
    const size_t n = code_.size();
    for (size_t j = 0; j < n;) {
      // A program being closed leaves the rest to the interpreter; its compile stops next.
      if (platform::CloseRequested()) return false;
      if (leader_[j]) {
        L(labels_[j]);
        if (segment_[j]) add(r15, segment_[j]);
      }
      switch (KindOf(code_[j].op, wide_)) {
        case Kind::Lanes: {
          size_t end = j + 1;
          while (end < n && !leader_[end] && KindOf(code_[end].op, wide_) == Kind::Lanes) ++end;
          // A JumpIfNone right after the run tests lanes the run's loop can gather.
          const bool test = end < n && !leader_[end] && code_[end].op == Op::JumpIfNone;
          LaneLoop(j, end, test ? int(code_[end].a) : -1);
          j = end;
          if (test) {
            Branch(j);
            ++j;
          }
          continue;
        }
        case Kind::CallOut: CallOut(code_[j]); break;
        case Kind::Jump: JumpTo(j); break;
        case Kind::JumpIfNone:
          AnyLane(code_[j].a);
          Branch(j);
          break;
        case Kind::Unknown: return false;
      }
      ++j;
    }
    L(labels_[n]);
    mov(rax, r15);
    Epilogue();
    L(stopped_);
    mov(rax, r15);
    bts(rax, 63);
    Epilogue();
    Pool();
    return GetError() == 0 && !failed_;
  }

 private:
  // ---- registers, memory and constants

  Xmm V(int i) const { return wide_ ? Xmm(Ymm(i)) : Xmm(i); }
  Xmm ones() const { return V(14); }
  Xmm zero() const { return V(15); }
  Address Mem(uint32_t slot) const { return ptr[rbx + rbp + uint32_t(slot * kSlotBytes)]; }
  Address Input(uint32_t reg, uint32_t c) const {
    return ptr[r12 + rbp + uint32_t(offsetof(sw::ShaderBatch, input) + (reg * 4 + c) * kSlotBytes)];
  }
  Address Output(uint32_t reg, uint32_t c) const {
    return ptr[r12 + rbp + uint32_t(offsetof(sw::ShaderBatch, output) + (reg * 4 + c) * kSlotBytes)];
  }
  // A vector of the pool with value in every lane, or the lane indices of the first group.
  Address Const(uint32_t value) {
    for (const auto& [v, k] : constants_)
      if (v == value) return At(k);
    const size_t k = pool_.size();
    pool_.insert(pool_.end(), size_t(step_ / 4), value);
    constants_.push_back({value, k});
    return At(k);
  }
  Address Iota() {
    if (iota_ == kNone) {
      iota_ = pool_.size();
      for (int l = 0; l < step_ / 4; ++l) pool_.push_back(uint32_t(l));
    }
    return At(iota_);
  }
  Address At(size_t k) const { return ptr[rip + poolLabel_ + int(k * 4)]; }
  void Pool() {
    align(32);
    L(poolLabel_);
    for (uint32_t v : pool_) dd(v);
  }

  void Copy(const Xmm& d, const Operand& s) { wide_ ? vmovups(d, s) : movups(d, s); }
  void Store(const Address& m, const Xmm& s) { wide_ ? vmovups(m, s) : movups(m, s); }

  // ---- the values of a run in registers: v0..v13, least recently used given up first

  struct Held {
    // The slot it holds the current group of, or -1; or Kept(slot): the lanes where that
    // slot is 0, as all ones, which MovMask keeps d in (never stored).
    int slot = -1;
    bool dirty = false, pinned = false;
    uint32_t stamp = 0;
  };
  static constexpr int kValueRegisters = 14;
  // While a run also gathers the lanes of the mask the JumpIfNone after it tests, the last
  // value register holds them.
  int valueRegisters_ = kValueRegisters;
  Xmm gathered() const { return V(kValueRegisters - 1); }

  void Forget() {
    for (Held& h : held_) h = Held{};
  }
  static int Kept(uint32_t slot) { return -2 - int(slot); }
  int Find(int slot) const {
    for (int r = 0; r < valueRegisters_; ++r)
      if (held_[r].slot == slot) return r;
    return -1;
  }
  // A register for this instruction, kept until it ends; a value it held is stored first
  // when no later instruction of the run could otherwise see it.
  int Grab() {
    int pick = -1;
    for (int r = 0; r < valueRegisters_; ++r) {
      const Held& h = held_[r];
      if (h.pinned) continue;
      if (h.slot < 0) {
        pick = r;
        break;
      }
      if (pick < 0 || h.stamp < held_[pick].stamp) pick = r;
    }
    Held& h = held_[pick];
    if (h.slot >= 0 && h.dirty) Store(Mem(uint32_t(h.slot)), V(pick));
    h = Held{};
    h.pinned = true;
    return pick;
  }
  // The register holding slot's group, loaded if need be, kept for this instruction.
  Xmm Use(uint32_t slot) {
    int r = Find(int(slot));
    if (r < 0) {
      r = Grab();
      Copy(V(r), Mem(slot));
      held_[r].slot = int(slot);
    }
    held_[r].pinned = true;
    held_[r].stamp = ++clock_;
    return V(r);
  }
  Xmm Temp() { return V(Grab()); }
  // Slot d's group is now in register x (a temporary of this instruction).
  void Def(uint32_t slot, const Xmm& x) {
    const int old = Find(int(slot));
    if (old >= 0 && old != x.getIdx()) held_[old] = Held{};
    const int kept = Find(Kept(slot));  // computed from the value d had
    if (kept >= 0) held_[kept] = Held{};
    Held& h = held_[x.getIdx()];
    h.slot = int(slot);
    h.dirty = true;
    h.stamp = ++clock_;
  }
  // After instruction j: values no later instruction reads are given up without a store.
  void Release(size_t j) {
    for (Held& h : held_) {
      h.pinned = false;
      const int slot = h.slot < -1 ? -2 - h.slot : h.slot;
      if (slot >= 0 && !live_.LiveAfter(j, uint32_t(slot))) h = Held{};
    }
  }
  // The lanes where slot is 0 as all ones, computed once while slot keeps its value.
  Xmm KeptLanes(uint32_t slot) {
    int r = Find(Kept(slot));
    if (r < 0) {
      const Xmm c = Use(slot);
      r = Grab();
      if (wide_) {
        vpcmpeqd(V(r), c, zero());
      } else {
        movdqa(V(r), c);
        pcmpeqd(V(r), zero());
      }
      held_[r].slot = Kept(slot);
    }
    held_[r].pinned = true;
    held_[r].stamp = ++clock_;
    return V(r);
  }

  void WriteBack() {
    for (int r = 0; r < valueRegisters_; ++r)
      if (held_[r].slot >= 0 && held_[r].dirty) Store(Mem(uint32_t(held_[r].slot)), V(r));
  }

  // ---- program structure

  // A segment starts at the first instruction, at each jump's target and after each jump;
  // it runs whole or not at all, so its length is counted when it starts.
  void FindLeaders() {
    const size_t n = code_.size();
    leader_.assign(n + 1, false);
    leader_[0] = leader_[n] = true;
    for (size_t j = 0; j < n; ++j) {
      const Instr& in = code_[j];
      if (in.op != Op::Jump && in.op != Op::JumpIfNone) continue;
      leader_[in.imm] = true;
      leader_[j + 1] = true;
      hasJumpIfNone_ |= in.op == Op::JumpIfNone;
    }
    segment_.assign(n, 0);
    size_t start = 0;
    for (size_t j = 1; j <= n; ++j)
      if (leader_[j]) {
        segment_[start] = uint32_t(j - start);
        start = j;
      }
  }

  void Prologue() {
    push(rbx);
    push(rbp);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    sub(rsp, 8);  // the bytes of the groups in use; and 16-byte alignment for calls out
    mov(rbx, rdi);
    mov(r12, rsi);
    mov(r13, rdx);
    mov(r14, rcx);
    xor_(r15d, r15d);
    FindGroupsInUse();
    SetFixedRegisters();
    if (hasJumpIfNone_) FindLanesInUse();
  }

  void Epilogue() {
    if (wide_) vzeroupper();
    add(rsp, 8);
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbp);
    pop(rbx);
    ret();
  }

  void SetFixedRegisters() {
    if (wide_) {
      vpcmpeqd(ones(), ones(), ones());
      vpxor(zero(), zero(), zero());
    } else {
      pcmpeqd(ones(), ones());
      pxor(zero(), zero());
    }
  }

  // The loop over the lane groups in use: rbp from 0 in steps of a group, up to the bytes
  // of the groups that hold lanes below batch.count (kept at [rsp]). Lanes past the count
  // compute garbage that is never stored, as in the interpreter; lanes past their group
  // need not compute at all.
  template <class F>
  void EachGroup(F body) {
    xor_(ebp, ebp);
    Label top;
    L(top);
    body();
    add(rbp, step_);
    cmp(rbp, qword[rsp]);
    jb(top, T_NEAR);
  }

  void FindGroupsInUse() {
    const int lanes = step_ / 4;
    mov(eax, dword[r12 + uint32_t(offsetof(sw::ShaderBatch, count))]);
    add(eax, lanes - 1);
    and_(eax, -lanes);
    mov(ecx, sw::ShaderBatch::kLanes);
    cmp(eax, ecx);
    cmova(eax, ecx);  // a count out of range runs every lane
    shl(eax, 2);
    mov(qword[rsp], rax);
  }

  // The valid slot: all ones in the lanes below batch.count, for JumpIfNone.
  void FindLanesInUse() {
    const Xmm count = V(0), lane = V(1), in = V(2);
    const Address countField = dword[r12 + uint32_t(offsetof(sw::ShaderBatch, count))];
    if (wide_) {
      vpbroadcastd(count, countField);
      vmovups(lane, Iota());
    } else {
      movd(count, countField);
      pshufd(count, count, 0);
      movups(lane, Iota());
    }
    const Address stepLanes = Const(uint32_t(step_ / 4));
    EachGroup([&] {
      if (wide_) {
        vpcmpgtd(in, count, lane);
        vpaddd(lane, lane, stepLanes);
      } else {
        movdqa(in, count);
        pcmpgtd(in, lane);
        paddd(lane, stepLanes);
      }
      Store(Mem(valid_), in);
    });
  }

  // Instructions first to end as one loop over the lane groups. With mask >= 0, the loop
  // also ORs the mask's lanes in use together and leaves ZF set when none is set, as
  // AnyLane does.
  void LaneLoop(size_t first, size_t end, int mask) {
    valueRegisters_ = mask >= 0 ? kValueRegisters - 1 : kValueRegisters;
    if (mask >= 0) Clear(gathered());
    EachGroup([&] {
      Forget();
      for (size_t j = first; j < end; ++j) {
        const Instr& in = code_[j];
        // An instruction whose result nothing reads is left out.
        if (in.op != Op::StoreOutput && in.op != Op::CopyInput && !live_.LiveAfter(j, in.d))
          continue;
        current_ = j;
        Lanes(in);
        Release(j);
      }
      if (mask >= 0) {
        const Xmm m = Use(uint32_t(mask));
        const Xmm t = Temp();
        if (wide_) {
          vpand(t, m, Mem(valid_));
          vpor(gathered(), gathered(), t);
        } else {
          movups(t, Mem(valid_));
          pand(t, m);
          por(gathered(), t);
        }
      }
      WriteBack();
    });
    if (mask >= 0) NoneSet(gathered());
    valueRegisters_ = kValueRegisters;
  }

  void Clear(const Xmm& x) {
    if (wide_) vpxor(x, x, x);
    else pxor(x, x);
  }

  // ZF set when every lane of x is zero.
  void NoneSet(const Xmm& x) {
    if (wide_) {
      vptest(x, x);
    } else {
      pcmpeqd(x, zero());
      movmskps(eax, x);
      cmp(eax, 15);
    }
  }

  void CallOut(const Instr& in) {
    if (callOuts_.size() == callOuts_.capacity()) {  // never moves those placed before
      failed_ = true;
      return;
    }
    callOuts_.push_back(in);
    if (wide_) vzeroupper();
    mov(rdi, reinterpret_cast<size_t>(&callOuts_.back()));
    mov(rsi, rbx);
    mov(rdx, r12);
    mov(rcx, r13);
    mov(rax, reinterpret_cast<size_t>(&StepInstruction));
    call(rax);
    SetFixedRegisters();
  }

  void CheckBudget() {
    cmp(r15, r14);
    ja(stopped_, T_NEAR);
  }

  void JumpTo(size_t j) {
    const uint32_t target = code_[j].imm;
    if (target <= j) CheckBudget();
    jmp(labels_[target], T_NEAR);
  }

  // Leaves ZF set when no lane in use has mask set.
  void AnyLane(uint32_t mask) {
    const Xmm any = V(0), x = V(1), y = V(2);
    Clear(any);
    EachGroup([&] {
      if (wide_) {
        vmovups(x, Mem(valid_));
        vpand(x, x, Mem(mask));
        vpor(any, any, x);
      } else {
        movups(x, Mem(valid_));
        movups(y, Mem(mask));
        pand(x, y);
        por(any, x);
      }
    });
    NoneSet(any);
  }

  // The jump of JumpIfNone j, taken when ZF is set.
  void Branch(size_t j) {
    const Instr& in = code_[j];
    if (in.imm > j) {
      jz(labels_[in.imm], T_NEAR);
      return;
    }
    Label stay;
    jnz(stay, T_NEAR);
    CheckBudget();
    jmp(labels_[in.imm], T_NEAR);
    L(stay);
  }

  // ---- lane operations, each on the current group

  // t = mask ? set : clear, lane by lane, for masks of all ones or zeros. On SSE2 the mask
  // register is used up.
  void Blend(const Xmm& t, const Xmm& clear, const Xmm& set, const Xmm& mask) {
    if (wide_) {
      vblendvps(t, clear, set, mask);
    } else {
      movaps(t, set);
      andps(t, mask);
      andnps(mask, clear);
      orps(t, mask);
    }
  }

  // t = a op b for the float or integer operations both sets have.
#define BINARY(avx, sse)          \
  do {                            \
    const Xmm a = Use(in.a);      \
    const Xmm b = Use(in.b);      \
    const Xmm t = Temp();         \
    if (wide_) {                  \
      avx(t, a, b);               \
    } else {                      \
      movaps(t, a);               \
      sse(t, b);                  \
    }                             \
    Def(in.d, t);                 \
  } while (0)

  void Lanes(const Instr& in) {
    switch (in.op) {
      case Op::Mov: {
        const Xmm a = Use(in.a);
        if (!live_.LiveAfter(current_, in.a)) {  // a's register becomes d's
          Def(in.d, a);
          return;
        }
        const Xmm t = Temp();
        Copy(t, a);
        Def(in.d, t);
        return;
      }
      case Op::MovMask: {  // d = c ? a : d
        const Xmm a = Use(in.a), d = Use(in.d);
        const Xmm keep = KeptLanes(in.c);
        const Xmm t = Temp();
        if (wide_) {
          Blend(t, a, d, keep);
        } else {  // Blend uses its mask up: a copy of it
          const Xmm mask = Temp();
          movaps(mask, keep);
          Blend(t, a, d, mask);
        }
        Def(in.d, t);
        return;
      }
      case Op::Imm: {
        const Xmm t = Temp();
        Copy(t, Const(in.imm));
        Def(in.d, t);
        return;
      }
      case Op::LoadConst: {
        const Xmm t = Temp();
        if (wide_) {
          vbroadcastss(t, dword[r13 + in.imm]);
        } else {
          movss(t, dword[r13 + in.imm]);
          shufps(t, t, 0);
        }
        Def(in.d, t);
        return;
      }
      case Op::LoadInput: {
        const Xmm t = Temp();
        Copy(t, Input(in.imm, in.imm2));
        Def(in.d, t);
        return;
      }
      case Op::StoreOutput: Store(Output(in.imm, in.imm2), Use(in.a)); return;
      case Op::CopyInput: {
        const Xmm t = Temp();
        Copy(t, Input(in.b, in.c));
        Store(Output(in.imm, in.imm2), t);
        return;
      }
      case Op::AddF: BINARY(vaddps, addps); return;
      case Op::SubF: BINARY(vsubps, subps); return;
      case Op::MulF: BINARY(vmulps, mulps); return;
      case Op::DivF: BINARY(vdivps, divps); return;
      case Op::MinF: MinMax(in, true); return;
      case Op::MaxF: MinMax(in, false); return;
      case Op::MadF: {  // a * b, rounded, then + c: never fused
        const Xmm a = Use(in.a), b = Use(in.b), c = Use(in.c);
        const Xmm t = Temp();
        if (wide_) {
          vmulps(t, a, b);
          vaddps(t, t, c);
        } else {
          movaps(t, a);
          mulps(t, b);
          addps(t, c);
        }
        Def(in.d, t);
        return;
      }
      case Op::Step: {  // b >= a ? 1 : 0
        const Xmm a = Use(in.a), b = Use(in.b);
        const Xmm t = Temp();
        if (wide_) {
          vcmpps(t, b, a, 0x1D);  // GE, ordered
          vandps(t, t, Const(0x3F800000u));
        } else {
          movaps(t, a);
          cmpleps(t, b);
          andps(t, Const(0x3F800000u));
        }
        Def(in.d, t);
        return;
      }
      case Op::NegF: Unary(in, [&](const Xmm& t) { wide_ ? vxorps(t, t, Const(0x80000000u)) : xorps(t, Const(0x80000000u)); }); return;
      case Op::AbsF: Unary(in, [&](const Xmm& t) { wide_ ? vandps(t, t, Const(0x7FFFFFFFu)) : andps(t, Const(0x7FFFFFFFu)); }); return;
      case Op::Floor: Round(in, 0x9); return;
      case Op::Ceil: Round(in, 0xA); return;
      case Op::RoundNE: Round(in, 0x8); return;
      case Op::Trunc: Round(in, 0xB); return;
      case Op::Frac: {  // a - floor(a)
        const Xmm a = Use(in.a);
        const Xmm f = Temp(), t = Temp();
        vroundps(f, a, 0x9);
        vsubps(t, a, f);
        Def(in.d, t);
        return;
      }
      case Op::Sqrt: Unary(in, [&](const Xmm& t) { wide_ ? vsqrtps(t, t) : sqrtps(t, t); }); return;
      case Op::Rsqrt: {  // 1 / sqrt(a), two roundings as the interpreter does
        const Xmm a = Use(in.a);
        const Xmm s = Temp(), t = Temp();
        Copy(t, Const(0x3F800000u));
        if (wide_) {
          vsqrtps(s, a);
          vdivps(t, t, s);
        } else {
          sqrtps(s, a);
          divps(t, s);
        }
        Def(in.d, t);
        return;
      }
      case Op::SignF: {  // a > 0 ? 1 : a < 0 ? -1 : 0, as integers
        const Xmm a = Use(in.a);
        const Xmm above = Temp(), below = Temp();
        if (wide_) {
          vcmpps(above, a, zero(), 0x1E);  // GT, ordered
          vcmpps(below, a, zero(), 0x11);  // LT, ordered
          vpsrld(above, above, 31);
          vpor(above, above, below);
        } else {
          movaps(above, zero());
          cmpltps(above, a);
          movaps(below, a);
          cmpltps(below, zero());
          psrld(above, 31);
          por(above, below);
        }
        Def(in.d, above);
        return;
      }
      case Op::Saturate: {  // a > 0 ? (a < 1 ? a : 1) : 0
        const Xmm a = Use(in.a);
        const Xmm t = Temp(), positive = Temp();
        if (wide_) {
          vminps(t, a, Const(0x3F800000u));
          vcmpps(positive, a, zero(), 0x1E);
          vandps(t, t, positive);
        } else {
          movaps(t, a);
          minps(t, Const(0x3F800000u));
          movaps(positive, zero());
          cmpltps(positive, a);
          andps(t, positive);
        }
        Def(in.d, t);
        return;
      }
      case Op::LtF: Compare(in, 0x11, 1); return;  // LT, ordered
      case Op::LeF: Compare(in, 0x12, 2); return;  // LE, ordered
      case Op::EqF: Compare(in, 0x00, 0); return;  // EQ, ordered
      case Op::NeF: Compare(in, 0x04, 4); return;  // NE, unordered: NaN != x
      case Op::AddI: BINARY(vpaddd, paddd); return;
      case Op::SubI: BINARY(vpsubd, psubd); return;
      case Op::MulI: MultiplyInt(in); return;
      case Op::NegI: {
        const Xmm a = Use(in.a);
        const Xmm t = Temp();
        if (wide_) {
          vpsubd(t, zero(), a);
        } else {
          pxor(t, t);
          psubd(t, a);
        }
        Def(in.d, t);
        return;
      }
      case Op::AbsI: {
        const Xmm a = Use(in.a);
        const Xmm t = Temp();
        if (wide_) {
          vpabsd(t, a);
        } else {  // (a ^ s) - s with s = a >> 31
          const Xmm s = Temp();
          movdqa(s, a);
          psrad(s, 31);
          movdqa(t, a);
          pxor(t, s);
          psubd(t, s);
        }
        Def(in.d, t);
        return;
      }
      case Op::MinI: MinMaxInt(in, true, false); return;
      case Op::MaxI: MinMaxInt(in, false, false); return;
      case Op::MinU: MinMaxInt(in, true, true); return;
      case Op::MaxU: MinMaxInt(in, false, true); return;
      case Op::SignI: {
        const Xmm a = Use(in.a);
        const Xmm above = Temp(), below = Temp();
        if (wide_) {
          vpcmpgtd(above, a, zero());
          vpcmpgtd(below, zero(), a);
          vpsrld(above, above, 31);
          vpor(above, above, below);
        } else {
          movdqa(above, a);
          pcmpgtd(above, zero());
          movdqa(below, zero());
          pcmpgtd(below, a);
          psrld(above, 31);
          por(above, below);
        }
        Def(in.d, above);
        return;
      }
      case Op::LtI: CompareInt(in, false, false); return;
      case Op::LeI: CompareInt(in, true, false); return;
      case Op::LtU: CompareInt(in, false, true); return;
      case Op::LeU: CompareInt(in, true, true); return;
      case Op::EqI: case Op::NeI: {
        const Xmm a = Use(in.a), b = Use(in.b);
        const Xmm t = Temp();
        if (wide_) {
          vpcmpeqd(t, a, b);
          if (in.op == Op::NeI) vpxor(t, t, ones());
          vpsrld(t, t, 31);
        } else {
          movdqa(t, a);
          pcmpeqd(t, b);
          if (in.op == Op::NeI) pxor(t, ones());
          psrld(t, 31);
        }
        Def(in.d, t);
        return;
      }
      case Op::And: BINARY(vpand, pand); return;
      case Op::Or: BINARY(vpor, por); return;
      case Op::Xor: BINARY(vpxor, pxor); return;
      case Op::Not: Unary(in, [&](const Xmm& t) { wide_ ? vpxor(t, t, ones()) : pxor(t, ones()); }); return;
      case Op::AndNot: {  // a & ~b
        const Xmm a = Use(in.a), b = Use(in.b);
        const Xmm t = Temp();
        if (wide_) {
          vpandn(t, b, a);
        } else {
          movdqa(t, b);
          pandn(t, a);
        }
        Def(in.d, t);
        return;
      }
      case Op::Shl: case Op::Shr: case Op::ShrU: {  // counts taken modulo 32 (AVX2 only)
        const Xmm a = Use(in.a), b = Use(in.b);
        const Xmm count = Temp(), t = Temp();
        vpand(count, b, Const(31));
        if (in.op == Op::Shl) vpsllvd(t, a, count);
        if (in.op == Op::Shr) vpsravd(t, a, count);
        if (in.op == Op::ShrU) vpsrlvd(t, a, count);
        Def(in.d, t);
        return;
      }
      case Op::I2F: Unary(in, [&](const Xmm& t) { wide_ ? vcvtdq2ps(t, t) : cvtdq2ps(t, t); }); return;
      case Op::F2I: FloatToInt(in); return;
      case Op::FToBool: {  // a != 0, NaN included
        const Xmm a = Use(in.a);
        const Xmm t = Temp();
        if (wide_) {
          vcmpps(t, a, zero(), 0x04);
          vpsrld(t, t, 31);
        } else {
          movaps(t, a);
          cmpneqps(t, zero());
          psrld(t, 31);
        }
        Def(in.d, t);
        return;
      }
      case Op::IToBool: {  // a != 0 as 1 or 0
        const Xmm a = Use(in.a);
        const Xmm t = Temp();
        if (wide_) {
          vpcmpeqd(t, a, zero());
          vpandn(t, t, Const(1));
        } else {
          movdqa(t, a);
          pcmpeqd(t, zero());
          pandn(t, Const(1));
        }
        Def(in.d, t);
        return;
      }
      case Op::Select: {  // a ? b : c
        const Xmm a = Use(in.a), b = Use(in.b), c = Use(in.c);
        const Xmm none = Temp(), t = Temp();
        if (wide_) {
          vpcmpeqd(none, a, zero());
        } else {
          movdqa(none, a);
          pcmpeqd(none, zero());
        }
        Blend(t, b, c, none);
        Def(in.d, t);
        return;
      }
      // Within each 2x2 quad (four lanes, lane 0 first): the right pixel of the lane's row
      // minus its left one, or the bottom pixel of its column minus its top one.
      case Op::DerivX: Derivative(in, 0xF5, 0xA0); return;  // lanes 1133 - 0022
      case Op::DerivY: Derivative(in, 0xEE, 0x44); return;  // lanes 2323 - 0101
      default:
        return;  // KindOf sends every other operation elsewhere
    }
  }
#undef BINARY

  // t = op(t) on a copy of a.
  template <class F>
  void Unary(const Instr& in, F op) {
    const Xmm a = Use(in.a);
    const Xmm t = Temp();
    Copy(t, a);
    op(t);
    Def(in.d, t);
  }

  void Round(const Instr& in, uint8_t mode) {
    const Xmm a = Use(in.a);
    const Xmm t = Temp();
    vroundps(t, a, mode);
    Def(in.d, t);
  }

  // (a < b or b is NaN) ? a : b, and the same with a > b: the number wins over NaN.
  void MinMax(const Instr& in, bool min) {
    const Xmm a = Use(in.a), b = Use(in.b);
    const Xmm pick = Temp(), nan = Temp(), t = Temp();
    if (wide_) {
      vcmpps(pick, a, b, min ? 0x11 : 0x1E);  // LT or GT, ordered
      vcmpps(nan, b, b, 0x03);                // unordered
      vorps(pick, pick, nan);
    } else {
      movaps(pick, min ? a : b);
      cmpltps(pick, min ? b : a);
      movaps(nan, b);
      cmpunordps(nan, b);
      orps(pick, nan);
    }
    Blend(t, b, a, pick);
    Def(in.d, t);
  }

  void Compare(const Instr& in, uint8_t avxPredicate, uint8_t ssePredicate) {
    const Xmm a = Use(in.a), b = Use(in.b);
    const Xmm t = Temp();
    if (wide_) {
      vcmpps(t, a, b, avxPredicate);
      vpsrld(t, t, 31);
    } else {
      movaps(t, a);
      cmpps(t, b, ssePredicate);
      psrld(t, 31);
    }
    Def(in.d, t);
  }

  // The low 32 bits of each product; SSE2 multiplies the even and the odd lanes apart.
  void MultiplyInt(const Instr& in) {
    const Xmm a = Use(in.a), b = Use(in.b);
    const Xmm t = Temp();
    if (wide_) {
      vpmulld(t, a, b);
    } else {
      const Xmm odd = Temp(), oddB = Temp();
      movdqa(t, a);
      pmuludq(t, b);
      movdqa(odd, a);
      psrlq(odd, 32);
      movdqa(oddB, b);
      psrlq(oddB, 32);
      pmuludq(odd, oddB);
      pshufd(t, t, 0x08);
      pshufd(odd, odd, 0x08);
      punpckldq(t, odd);
    }
    Def(in.d, t);
  }

  void MinMaxInt(const Instr& in, bool min, bool isUnsigned) {
    const Xmm a = Use(in.a), b = Use(in.b);
    const Xmm t = Temp();
    if (wide_) {
      if (isUnsigned) (min ? vpminud(t, a, b) : vpmaxud(t, a, b));
      else (min ? vpminsd(t, a, b) : vpmaxsd(t, a, b));
      Def(in.d, t);
      return;
    }
    const Xmm greater = Temp();  // a > b
    movdqa(greater, a);
    if (isUnsigned) {
      const Xmm flipped = Temp();
      const Address sign = Const(0x80000000u);
      pxor(greater, sign);
      movdqa(flipped, b);
      pxor(flipped, sign);
      pcmpgtd(greater, flipped);
    } else {
      pcmpgtd(greater, b);
    }
    if (min) Blend(t, a, b, greater);
    else Blend(t, b, a, greater);
    Def(in.d, t);
  }

  // a < b, or a <= b as !(a > b); unsigned by flipping both sign bits first.
  void CompareInt(const Instr& in, bool orEqual, bool isUnsigned) {
    const Xmm a0 = Use(in.a), b0 = Use(in.b);
    Xmm a = a0, b = b0;
    if (isUnsigned) {
      a = Temp();
      b = Temp();
      const Address sign = Const(0x80000000u);
      if (wide_) {
        vpxor(a, a0, sign);
        vpxor(b, b0, sign);
      } else {
        movdqa(a, a0);
        pxor(a, sign);
        movdqa(b, b0);
        pxor(b, sign);
      }
    }
    const Xmm t = Temp();
    if (wide_) {
      if (orEqual) {
        vpcmpgtd(t, a, b);
        vpxor(t, t, ones());
      } else {
        vpcmpgtd(t, b, a);
      }
      vpsrld(t, t, 31);
    } else {
      if (orEqual) {
        movdqa(t, a);
        pcmpgtd(t, b);
        pxor(t, ones());
      } else {
        movdqa(t, b);
        pcmpgtd(t, a);
      }
      psrld(t, 31);
    }
    Def(in.d, t);
  }

  // NaN -> 0, at or above 2^31 -> INT32_MAX, at or below -2^31 -> INT32_MIN. The truncating
  // conversion gives 0x80000000 for every one of these; flipping all its bits where a is at
  // least 2^31 gives INT32_MAX there, and NaN lanes are cleared.
  void FloatToInt(const Instr& in) {
    const Xmm a = Use(in.a);
    const Xmm t = Temp(), high = Temp(), nan = Temp();
    const Address limit = Const(0x4F000000u);  // 2^31, the first float above INT32_MAX
    if (wide_) {
      vcvttps2dq(t, a);
      vcmpps(high, a, limit, 0x1D);  // GE, ordered
      vpxor(t, t, high);
      vcmpps(nan, a, a, 0x03);
      vpandn(t, nan, t);
      Def(in.d, t);
    } else {
      cvttps2dq(t, a);
      movaps(high, limit);
      cmpleps(high, a);
      pxor(t, high);
      movaps(nan, a);
      cmpunordps(nan, a);
      pandn(nan, t);
      Def(in.d, nan);
    }
  }

  void Derivative(const Instr& in, uint8_t later, uint8_t earlier) {
    const Xmm a = Use(in.a);
    const Xmm t = Temp(), e = Temp();
    if (wide_) {
      vshufps(t, a, a, later);
      vshufps(e, a, a, earlier);
      vsubps(t, t, e);
    } else {
      movaps(t, a);
      shufps(t, t, later);
      movaps(e, a);
      shufps(e, e, earlier);
      subps(t, e);
    }
    Def(in.d, t);
  }

  std::vector<Instr>& callOuts_;
  const std::vector<Instr>& code_;
  const Liveness live_;
  const uint32_t valid_;  // the slot holding the lanes in use
  const bool wide_;       // AVX2 rather than SSE2
  const int step_;        // bytes of a lane group
  std::vector<Label> labels_;
  std::vector<bool> leader_;
  std::vector<uint32_t> segment_;
  bool hasJumpIfNone_ = false;
  Held held_[kValueRegisters];
  uint32_t clock_ = 0;
  size_t current_ = 0;  // the instruction being translated
  static constexpr size_t kNone = ~size_t(0);
  std::vector<uint32_t> pool_;
  std::vector<std::pair<uint32_t, size_t>> constants_;  // value, place in the pool
  size_t iota_ = kNone;
  Label stopped_, poolLabel_;
  bool failed_ = false;
};

NativeTarget Best() {
  if (__builtin_cpu_supports("avx2")) return NativeTarget::Avx2;
  return NativeTarget::Sse2;
}

std::atomic<NativeTarget>& CurrentTarget() {
  static std::atomic<NativeTarget> target{NativeCode::Named(std::getenv("FX_NATIVE_CODE"))};
  return target;
}

// Pages of code: written once, then executable and never writable again.
class CodePages {
 public:
  CodePages(const uint8_t* code, size_t size) {
    size_ = Mapped(size);
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, code, size);
    if (mprotect(p, size_, PROT_READ | PROT_EXEC) != 0) {
      munmap(p, size_);
      return;
    }
    start_ = p;
  }
  ~CodePages() {
    if (start_) munmap(start_, size_);
  }
  static size_t Mapped(size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
  }
  CodePages(const CodePages&) = delete;
  CodePages& operator=(const CodePages&) = delete;
  const void* start() const { return start_; }

 private:
  void* start_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

bool NativeCodeBudget::Take(size_t bytes) {
  size_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < bytes) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
  return true;
}

struct NativeCode::Impl {
  std::vector<Instr> callOuts;  // the instructions calls out run, which they point at
  std::unique_ptr<CodePages> pages;
  std::shared_ptr<NativeCodeBudget> budget;  // what the pages were taken from, or null
  size_t taken = 0;
  ~Impl() {
    if (budget) budget->Give(taken);
  }
};

NativeCode::NativeCode(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NativeCode::~NativeCode() = default;

size_t NativeCode::mapped() const { return CodePages::Mapped(size_); }

bool NativeCode::Supported(NativeTarget target) {
  return target != NativeTarget::Avx2 || Best() == NativeTarget::Avx2;
}

NativeTarget NativeCode::Named(const char* text) {
  if (!text) return Best();
  const std::string_view name = text;
  NativeTarget asked = Best();
  if (name == "none") asked = NativeTarget::None;
  if (name == "sse2") asked = NativeTarget::Sse2;
  if (name == "avx2") asked = NativeTarget::Avx2;
  return Supported(asked) ? asked : Best();
}

NativeTarget NativeCode::Target() { return CurrentTarget().load(std::memory_order_relaxed); }

void NativeCode::SetTarget(NativeTarget target) {
  CurrentTarget().store(Supported(target) ? target : Best(), std::memory_order_relaxed);
}

std::unique_ptr<NativeCode> NativeCode::Compile(const ShaderProgram& program, NativeTarget target) {
  if (target == NativeTarget::None || !Supported(target) || program.code.empty() ||
      !Translatable(program.code, program.slots))
    return nullptr;
  const bool wide = target == NativeTarget::Avx2;
  try {
    auto impl = std::make_unique<Impl>();
    size_t calls = 0;  // the vector never grows from here: the code points into it
    for (const Instr& in : program.code) calls += KindOf(in.op, wide) == Kind::CallOut;
    impl->callOuts.reserve(calls);
    // Each thread assembles in its own buffer, kept for the next program when it is small; a
    // long program's is given back at once.
    thread_local std::vector<uint8_t> kept;
    std::vector<uint8_t> large;
    const size_t bytes = kFixedBytes + program.code.size() * kBytesPerInstruction;
    constexpr size_t kKeptBytes = size_t(1) << 20;
    std::vector<uint8_t>& buffer = bytes <= kKeptBytes ? kept : large;
    if (buffer.size() < bytes) buffer.resize(bytes);
    ClearError();
    Emitter emitter(program.code, program.slots, wide, buffer.data(), bytes, &impl->callOuts);
    if (GetError() || !emitter.Translate()) {
      ClearError();
      return nullptr;
    }
    const size_t size = emitter.getSize();
    if (program.nativeBudget) {
      if (!program.nativeBudget->Take(CodePages::Mapped(size))) return nullptr;
      impl->budget = program.nativeBudget;
      impl->taken = CodePages::Mapped(size);
    }
    impl->pages = std::make_unique<CodePages>(emitter.getCode(), size);
    if (!impl->pages->start()) return nullptr;
    auto entry = reinterpret_cast<Entry>(const_cast<void*>(impl->pages->start()));
    std::unique_ptr<NativeCode> native(new (std::nothrow) NativeCode(std::move(impl)));
    if (!native) return nullptr;
    native->size_ = size;
    native->target_ = target;
    native->entry_ = entry;
    return native;
  } catch (...) {  // out of memory: the interpreter runs the program instead
    ClearError();
    return nullptr;
  }
}

sw::RunResult NativeCode::Run(Slot* r, sw::ShaderBatch& batch, const std::byte* constants,
                              uint64_t budget) const {
  const uint64_t done = entry_(r, &batch, constants, budget);
  return {done & ~kStopped, (done & kStopped) == 0};
}

}  // namespace fx
