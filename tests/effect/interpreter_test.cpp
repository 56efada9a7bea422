// The interpreter's own decoding of finished programs: which slots a program may still read,
// pairs of instructions it runs as one, which must give what the two give one after the
// other, whether or not the first's result is read again, and masks tested as they are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "machine.h"
#include "native_code.h"
#include "slot_liveness.h"

namespace fxtest {
namespace {

using fx::Instr;
using fx::Op;

// Slot liveness: a loop that adds slots 1 and 2 into 3, leaves when 3 is zero and otherwise
// squares 3 into 2, then stores 3.
const std::vector<Instr> kLoop = {
    {Op::Imm, 1, 0, 0, 0, 0, 0},          // 0
    {Op::Imm, 2, 0, 0, 0, 0, 0},          // 1
    {Op::AddF, 3, 1, 2, 0, 0, 0},         // 2: loop head
    {Op::JumpIfNone, 0, 3, 0, 0, 6, 0},   // 3
    {Op::MulF, 2, 3, 3, 0, 0, 0},         // 4
    {Op::Jump, 0, 0, 0, 0, 2, 0},         // 5
    {Op::StoreOutput, 0, 3, 0, 0, 0, 0},  // 6
};

struct LiveCase {
  const char* what;
  std::vector<Instr> program;
  size_t index;
  uint32_t slot;
  bool live;
};

const LiveCase kLiveCases[] = {
    {"a slot written before any read is dead at the start", kLoop, 0, 1, false},
    {"both addends are live at the loop head", kLoop, 2, 1, true},
    {"the loop head's sum is dead there, written before it is read", kLoop, 2, 3, false},
    {"a value read on the way round the loop is live on the way out too", kLoop, 3, 1, true},
    {"a value rewritten on every way on is dead", kLoop, 3, 2, false},
    {"the tested value is live at its test", kLoop, 3, 3, true},
    {"only what is stored is live at the store", kLoop, 6, 1, false},
    {"nothing is live at the end", kLoop, 7, 3, false},
    {"a masked move reads its destination",
     {{Op::MovMask, 4, 1, 0, 2, 0, 0}, {Op::StoreOutput, 0, 4, 0, 0, 0, 0}}, 0, 4, true},
    {"a masked move reads its destination even where nothing reads the result",
     {{Op::MovMask, 4, 1, 0, 2, 0, 0}, {Op::StoreOutput, 0, 5, 0, 0, 0, 0}}, 0, 4, true},
    {"a jump does not fall through to the instruction after it",
     {{Op::Jump, 0, 0, 0, 0, 2, 0}, {Op::StoreOutput, 0, 5, 0, 0, 0, 0}, {Op::StoreOutput, 0, 6, 0, 0, 0, 0}},
     0, 5, false},
    {"a jump leads to what its target reads",
     {{Op::Jump, 0, 0, 0, 0, 2, 0}, {Op::StoreOutput, 0, 5, 0, 0, 0, 0}, {Op::StoreOutput, 0, 6, 0, 0, 0, 0}},
     0, 6, true},
    {"a gather reads every element of its array",
     {{Op::Gather, 1, 4, 2, 0, 3, 3}, {Op::StoreOutput, 0, 1, 0, 0, 0, 0}}, 0, 10, true},
    {"a gather reads nothing past its array",
     {{Op::Gather, 1, 4, 2, 0, 3, 3}, {Op::StoreOutput, 0, 1, 0, 0, 0, 0}}, 0, 13, false},
    {"a scatter writes only some lanes, so its array stays live",
     {{Op::Scatter, 4, 1, 2, 3, 1, 2}, {Op::StoreOutput, 0, 5, 0, 0, 0, 0}}, 0, 5, true},
    {"a third operand is read", {{Op::MadF, 4, 1, 2, 3, 0, 0}, {Op::StoreOutput, 0, 4, 0, 0, 0, 0}}, 0, 3, true},
};

class LiveSlots : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveSlots, FollowTheProgramsJumps) {
  const LiveCase& c = GetParam();
  fx::SlotLiveness live(c.program, 16);
  EXPECT_EQ(live.LiveBefore(c.index, c.slot), c.live) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveSlots, ::testing::ValuesIn(kLiveCases));

// A full batch whose input 0 holds x, y and z drawn from -4 to 4.
std::unique_ptr<sw::ShaderBatch> RandomBatch(uint32_t seed) {
  auto batch = std::make_unique<sw::ShaderBatch>();
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  batch->count = sw::ShaderBatch::kLanes;
  for (int c = 0; c < 3; ++c)
    for (float& v : batch->input[0][c]) v = value(random);
  return batch;
}

// Pairs: slots 1, 2 and 3 hold inputs 0.x, 0.y and 0.z, slot 6 the mask x < y. The first
// computes slot 4 from 1 and 2, the second slot 5 from 4 and 3 (or only 4), 5 goes to
// output 0.x and, where asked, 4 to output 1.x afterwards.
struct Pair {
  Op first, second;
  int place;  // the second's operand that reads slot 4: 0 for a, 1 for b
};

std::string Name(Op op) {
  switch (op) {
    case Op::Mov: return "Mov";
    case Op::MovMask: return "MovMask";
    case Op::AddF: return "AddF";
    case Op::SubF: return "SubF";
    case Op::MulF: return "MulF";
    case Op::LtF: return "LtF";
    case Op::LtI: return "LtI";
    case Op::AddI: return "AddI";
    case Op::And: return "And";
    case Op::AndNot: return "AndNot";
    default: return "Op" + std::to_string(int(op));
  }
}

// A denormal float as zero of its sign, as every float operation of the machine reads and
// writes it.
uint32_t Flush(uint32_t bits) { return (bits & 0x7F800000u) ? bits : bits & 0x80000000u; }

// What op gives for one lane, from the machine's definition. Integer results (1 from a
// comparison, sums of bits) read as floats are often denormal.
uint32_t Reference(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  float x, y, r = 0;
  const uint32_t fa = Flush(a), fb = Flush(b);
  std::memcpy(&x, &fa, 4);
  std::memcpy(&y, &fb, 4);
  switch (op) {
    case Op::Mov: return a;
    case Op::MovMask: return c ? a : d;
    case Op::AddF: r = x + y; break;
    case Op::SubF: r = x - y; break;
    case Op::MulF: r = x * y; break;
    case Op::LtF: return x < y;
    case Op::LtI: return int32_t(a) < int32_t(b);
    case Op::AddI: return a + b;
    case Op::And: return a & b;
    case Op::AndNot: return a & ~b;
    default: ADD_FAILURE() << "no reference for " << Name(op); return 0;
  }
  uint32_t bits;
  std::memcpy(&bits, &r, 4);
  return Flush(bits);
}

std::vector<Pair> AllPairs() {
  std::vector<Pair> pairs;
  for (Op first : {Op::Mov, Op::AddF, Op::SubF, Op::MulF, Op::LtF, Op::LtI, Op::AddI, Op::And})
    for (Op second : {Op::Mov, Op::MovMask, Op::AddF, Op::SubF, Op::MulF, Op::LtF, Op::AddI,
                      Op::And, Op::AndNot})
      for (int place = 0; place < 2; ++place)
        if (place == 0 || (second != Op::Mov && second != Op::MovMask))
          pairs.push_back({first, second, place});
  return pairs;
}

class FusedPair : public ::testing::TestWithParam<Pair> {
 protected:
  // Runs the pair, reading slot 4 again afterwards where asked, and checks every lane of
  // both outputs against the reference.
  void Check(bool readFirstAgain) {
    const Pair& p = GetParam();
    fx::ShaderProgram program;
    program.code = {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
                    {Op::LoadInput, 3, 0, 0, 0, 0, 2}, {Op::LtF, 6, 1, 2, 0, 0, 0},
                    {Op::Mov, 5, 3, 0, 0, 0, 0},       {p.first, 4, 1, 2, 0, 0, 0}};
    Instr second{p.second, 5, 4, 3, 0, 0, 0};
    if (p.place == 1) std::swap(second.a, second.b);
    if (p.second == Op::MovMask) second.c = 6;
    program.code.push_back(second);
    program.code.push_back({Op::StoreOutput, 0, 5, 0, 0, 0, 0});
    if (readFirstAgain) program.code.push_back({Op::StoreOutput, 0, 4, 0, 0, 1, 0});
    program.slots = 7;
    program.Finish();

    std::unique_ptr<sw::ShaderBatch> batch = RandomBatch(7);
    for (int round = 0; round < 2; ++round) {  // the second run uses the decoded program kept
      std::memset(batch->output, 0, sizeof batch->output);
      ASSERT_TRUE(program.Execute(*batch, nullptr).finished);
      for (int l = 0; l < batch->count; ++l) {
        uint32_t in[3], out[2];
        for (int c = 0; c < 3; ++c) std::memcpy(&in[c], &batch->input[0][c][l], 4);
        std::memcpy(&out[0], &batch->output[0][0][l], 4);
        std::memcpy(&out[1], &batch->output[1][0][l], 4);
        const uint32_t first = Reference(p.first, in[0], in[1], 0, 0);
        const uint32_t mask = Reference(Op::LtF, in[0], in[1], 0, 0);
        const uint32_t expected = p.place == 0 ? Reference(p.second, first, in[2], mask, in[2])
                                               : Reference(p.second, in[2], first, mask, in[2]);
        ASSERT_EQ(out[0], expected) << "lane " << l;
        if (readFirstAgain) {
          ASSERT_EQ(out[1], first) << "lane " << l;
        }
      }
    }
  }
};

TEST_P(FusedPair, GivesWhatTheTwoGiveInTurn) { Check(false); }

TEST_P(FusedPair, KeepsTheFirstsResultWhereItIsReadAgain) { Check(true); }

INSTANTIATE_TEST_SUITE_P(Pairs, FusedPair, ::testing::ValuesIn(AllPairs()),
                         [](const auto& info) {
                           return Name(info.param.first) + "Then" + Name(info.param.second) +
                                  (info.param.place ? "B" : "A");
                         });

// Programs written out by hand, run on a full batch of random x, y, z in slots 1, 2, 3 (or
// as the rows load them): what the machine gives where a pair must not be fused or a mask
// test must not be taken from the wrong slot, and the bounds of gathers and scatters (an
// index is clamped into its array for a read; a write outside it is dropped). Each lane's
// outputs 0.x to 0.w are checked against the rule worked out here.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Truncates toward zero, as a float-to-int conversion does.
int32_t Index(float f) { return int32_t(f); }

struct HandCase {
  const char* proves;
  std::vector<Instr> code;
  std::vector<uint32_t> (*expected)(float x, float y, float z);
};

const HandCase kHandCases[] = {
    {"a masked move whose mask is the value just computed is not run as a pair",
     {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
      {Op::LoadInput, 5, 0, 0, 0, 0, 2}, {Op::LtF, 3, 1, 2, 0, 0, 0},
      {Op::Imm, 6, 0, 0, 0, 0, 0}, {Op::Imm, 4, 0, 0, 0, 1, 0},
      {Op::AddI, 4, 3, 6, 0, 0, 0},      // t = (x < y) + 0
      {Op::MovMask, 5, 4, 0, 4, 0, 0},   // z = t ? t : z
      {Op::StoreOutput, 0, 5, 0, 0, 0, 0}},
     [](float x, float y, float z) { return std::vector<uint32_t>{x < y ? 1u : Bits(z)}; }},
    {"a masked move into the value just computed is not run as a pair",
     {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
      {Op::LoadInput, 3, 0, 0, 0, 0, 2}, {Op::LtF, 6, 1, 2, 0, 0, 0},
      {Op::Mov, 4, 1, 0, 0, 0, 0},
      {Op::AddF, 4, 3, 3, 0, 0, 0},      // t = z + z
      {Op::MovMask, 4, 4, 0, 6, 0, 0},   // t = x < y ? t : t
      {Op::StoreOutput, 0, 4, 0, 0, 0, 0}},
     [](float, float, float z) { return std::vector<uint32_t>{Bits(z + z)}; }},
    {"a mask test after an AND tests its own slot, not the AND's result",
     {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
      {Op::LtF, 3, 1, 2, 0, 0, 0}, {Op::Imm, 4, 0, 0, 0, 0, 0},
      {Op::Imm, 5, 0, 0, 0, 1, 0},
      {Op::And, 6, 5, 3, 0, 0, 0},             // the lanes where x < y
      {Op::JumpIfNone, 0, 4, 0, 0, 9, 0},      // slot 4 has no lane: on to 9
      {Op::Imm, 7, 0, 0, 0, 0x3F800000u, 0},   // 1.0
      {Op::Jump, 0, 0, 0, 0, 10, 0},
      {Op::Imm, 7, 0, 0, 0, 0x40000000u, 0},   // 2.0
      {Op::StoreOutput, 0, 7, 0, 0, 0, 0}},
     [](float, float, float) { return std::vector<uint32_t>{Bits(2.0f)}; }},
    {"a gather clamps its index into the array, a negative one to the first element",
     {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::Imm, 3, 0, 0, 0, 0x40000000u, 0},
      {Op::MulF, 1, 1, 3, 0, 0, 0}, {Op::F2I, 2, 1, 0, 0, 0, 0},  // k = int(2x)
      {Op::Imm, 4, 0, 0, 0, 10, 0}, {Op::Imm, 5, 0, 0, 0, 20, 0}, {Op::Imm, 6, 0, 0, 0, 30, 0},
      {Op::Gather, 7, 4, 2, 0, 1, 3},
      {Op::StoreOutput, 0, 7, 0, 0, 0, 0}},
     [](float x, float, float) {
       const int32_t k = Index(2 * x);
       return std::vector<uint32_t>{k < 0 ? 10u : k > 2 ? 30u : uint32_t(10 * (k + 1))};
     }},
    {"a scatter writes only inside its array, and only where its mask is set",
     {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
      {Op::Imm, 3, 0, 0, 0, 0x40000000u, 0},
      {Op::MulF, 1, 1, 3, 0, 0, 0}, {Op::F2I, 8, 1, 0, 0, 0, 0},  // k = int(2x)
      {Op::Imm, 3, 0, 0, 0, 0, 0}, {Op::LtF, 9, 3, 2, 0, 0, 0},   // mask: 0 < y
      {Op::Imm, 4, 0, 0, 0, 10, 0}, {Op::Imm, 5, 0, 0, 0, 20, 0}, {Op::Imm, 6, 0, 0, 0, 30, 0},
      {Op::Imm, 7, 0, 0, 0, 40, 0},  // the slot after the array
      {Op::Imm, 10, 0, 0, 0, 99, 0},
      {Op::Scatter, 4, 10, 8, 9, 1, 3},
      {Op::StoreOutput, 0, 4, 0, 0, 0, 0}, {Op::StoreOutput, 0, 5, 0, 0, 0, 1},
      {Op::StoreOutput, 0, 6, 0, 0, 0, 2}, {Op::StoreOutput, 0, 7, 0, 0, 0, 3}},
     [](float x, float y, float) {
       const int32_t k = Index(2 * x);
       std::vector<uint32_t> v = {10, 20, 30, 40};
       if (y > 0 && k >= 0 && k < 3) v[size_t(k)] = 99;
       return v;
     }},
};

class HandWritten : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandWritten, GivesWhatTheRulesGiveOnEveryLane) {
  const HandCase& c = GetParam();
  fx::ShaderProgram program;
  program.code = c.code;
  program.slots = 11;
  program.Finish();
  std::unique_ptr<sw::ShaderBatch> batch = RandomBatch(11);
  for (int round = 0; round < 2; ++round) {  // the second run uses the decoded program kept
    std::memset(batch->output, 0, sizeof batch->output);
    ASSERT_TRUE(program.Execute(*batch, nullptr).finished) << c.proves;
    for (int l = 0; l < batch->count; ++l) {
      const std::vector<uint32_t> want =
          c.expected(batch->input[0][0][l], batch->input[0][1][l], batch->input[0][2][l]);
      for (size_t k = 0; k < want.size(); ++k) {
        uint32_t got;
        std::memcpy(&got, &batch->output[0][k][l], 4);
        ASSERT_EQ(got, want[k]) << c.proves << ", lane " << l << ", component " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, HandWritten, ::testing::ValuesIn(kHandCases));

// A loop counting each lane up to its input: the mask is ANDed with counter < x and tested
// at once, which the interpreter decides on the lanes as it writes them when the batch is
// full. Every lane must leave at its own count, on full and part-filled batches, and the work
// counted must be that of the lane that loops longest; lanes past the count, which would
// loop longer, take no part. Native code, on each target the processor runs, counts alike.
TEST(InterpretedLoop, EachLaneLeavesAtItsOwnCountOnFullAndPartBatches) {
  const uint32_t kZero = 0, kOne = 0x3F800000u;
  fx::ShaderProgram program;
  program.code = {
      {Op::LoadInput, 1, 0, 0, 0, 0, 0},    // 0: x
      {Op::Imm, 2, 0, 0, 0, kZero, 0},      // 1: counter
      {Op::Imm, 3, 0, 0, 0, kOne, 0},       // 2
      {Op::Imm, 4, 0, 0, 0, 1, 0},          // 3: every lane runs
      {Op::LtF, 5, 2, 1, 0, 0, 0},          // 4: loop head, counter < x
      {Op::And, 4, 4, 5, 0, 0, 0},          // 5
      {Op::JumpIfNone, 0, 4, 0, 0, 10, 0},  // 6
      {Op::AddF, 6, 2, 3, 0, 0, 0},         // 7
      {Op::MovMask, 2, 6, 0, 4, 0, 0},      // 8
      {Op::Jump, 0, 0, 0, 0, 4, 0},         // 9
      {Op::StoreOutput, 0, 2, 0, 0, 0, 0},  // 10
  };
  program.slots = 7;
  program.Finish();
  std::unique_ptr<fx::NativeCode> natives[2];
  for (fx::NativeTarget target : {fx::NativeTarget::Avx2, fx::NativeTarget::Sse2})
    if (fx::NativeCode::Supported(target)) {
      natives[target == fx::NativeTarget::Sse2] = fx::NativeCode::Compile(program, target);
      ASSERT_NE(natives[target == fx::NativeTarget::Sse2], nullptr);
    }
  auto batch = std::make_unique<sw::ShaderBatch>();
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 9.0f);
  for (int count : {sw::ShaderBatch::kLanes, sw::ShaderBatch::kLanes - 3, 77, 50, 1}) {
    batch->count = count;
    for (int l = 0; l < sw::ShaderBatch::kLanes; ++l)
      batch->input[0][0][l] = l < count ? value(random) : 50.0f;
    int longest = 0;
    for (int l = 0; l < count; ++l) {
      int k = 0;
      while (float(k) < batch->input[0][0][l]) ++k;
      longest = std::max(longest, k);
    }
    for (int engine = 0; engine < 3; ++engine) {
      const fx::NativeCode* native = engine ? natives[engine - 1].get() : nullptr;
      if (engine && !native) continue;
      SCOPED_TRACE(engine == 0 ? "interpreted" : engine == 1 ? "AVX2" : "SSE2");
      std::memset(batch->output, 0, sizeof batch->output);
      const sw::RunResult result =
          native ? native->Run(fx::RegisterFile(program.slots + fx::NativeCode::kExtraSlots),
                               *batch, nullptr, sw::kDrawWorkLimit)
                 : program.Execute(*batch, nullptr);
      ASSERT_TRUE(result.finished);
      for (int l = 0; l < count; ++l) {
        int k = 0;
        while (float(k) < batch->input[0][0][l]) ++k;
        EXPECT_EQ(batch->output[0][0][l], float(k)) << "lane " << l << " of " << count;
      }
      // the four before the loop, six a round, three to leave and the store
      EXPECT_EQ(result.work, uint64_t(4 + 6 * longest + 3 + 1)) << count << " lanes";
    }
  }
}

}  // namespace
}  // namespace fxtest
