// Native code against the interpreter: every program of every effect in the test corpus and
// the fuzz corpus runs both ways on the same batches, and the outputs, discards, geometry
// streams and work counted must be the same bytes. Batches mix ordinary values with the awkward ones (NaN,
// infinities, denormals, signed zeros, integer extremes), full and partly filled.
//
// Where a result is NaN in both, its sign and payload may differ: which operand's NaN an
// addition passes on depends on the order the compiler of the interpreter put its operands
// in, and neither engine promises more than "a NaN" (every NaN becomes 0 in a UNORM target).
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "effect_fixture.h"
#include "native_code.h"

namespace fxtest {
namespace {

namespace fs = std::filesystem;

// Enough for every loop of the corpus that ends, and little enough that the ones that never
// end stop quickly, at the same place both ways.
constexpr uint64_t kBudget = 200000;

const uint32_t kAwkward[] = {
    0x7FC00000u, 0xFFC00000u, 0x7F800000u, 0xFF800000u, 0x00000001u, 0x80000001u,
    0x007FFFFFu, 0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x4F000000u,
    0xCF000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000002u, 0x4B800000u, 0x3F000000u,
    // the floats next to the integers' limits: below 2^31, below -2^31, below 2^32 and 2^32
    0x4EFFFFFFu, 0xCEFFFFFFu, 0xCF000001u, 0x4F7FFFFFu, 0x4F800000u,
};

void FillBatch(sw::ShaderBatch& batch, int count, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  batch.count = count;
  for (auto& reg : batch.input)
    for (auto& component : reg)
      for (int l = 0; l < sw::ShaderBatch::kLanes; ++l) {
        uint32_t bits;
        if (random() % 4 == 0) {
          bits = kAwkward[random() % std::size(kAwkward)];
        } else {
          float f = value(random);
          std::memcpy(&bits, &f, 4);
        }
        std::memcpy(&component[l], &bits, 4);
      }
  std::memset(batch.output, 0, sizeof batch.output);
  std::memset(batch.discarded, 0, sizeof batch.discarded);
}

struct Outcome {
  sw::RunResult result;
  std::unique_ptr<sw::ShaderBatch> batch;
  std::unique_ptr<sw::GeometryOutput> stream;  // a geometry program's, or null
};

bool IsNaN(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu); }

// The first output word that differs other than as two NaNs, described; empty when none.
std::string FirstDifference(const sw::ShaderBatch& a, const sw::ShaderBatch& b, int count) {
  for (int r = 0; r < sw::ShaderBatch::kRegisters; ++r)
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < count; ++l) {
        uint32_t x, y;
        std::memcpy(&x, &a.output[r][c][l], 4);
        std::memcpy(&y, &b.output[r][c][l], 4);
        if (x != y && !(IsNaN(x) && IsNaN(y))) {
          char text[96];
          std::snprintf(text, sizeof text, "output %d.%d lane %d: interpreted %08x, native %08x",
                        r, c, l, x, y);
          return text;
        }
      }
  return "";
}

// The first vertex of a geometry program's stream that differs, lane by lane: its count,
// where its strips start, and its values other than as two NaNs.
std::string FirstStreamDifference(const sw::GeometryOutput& a, const sw::GeometryOutput& b,
                                  int count) {
  char text[128];
  for (int l = 0; l < count; ++l) {
    if (a.count[l] != b.count[l] || a.cutPending[l] != b.cutPending[l]) {
      std::snprintf(text, sizeof text, "lane %d: interpreted %u vertices%s, native %u%s", l,
                    a.count[l], a.cutPending[l] ? " then a cut" : "", b.count[l],
                    b.cutPending[l] ? " then a cut" : "");
      return text;
    }
    for (uint32_t n = 0; n < a.count[l]; ++n) {
      const size_t at = size_t(l) * a.maxVertices + n;
      if (a.startsStrip[at] != b.startsStrip[at]) {
        std::snprintf(text, sizeof text, "lane %d vertex %u: a strip starts one way only", l, n);
        return text;
      }
      for (uint32_t k = 0; k < a.registers * 4; ++k) {
        uint32_t x, y;
        std::memcpy(&x, &a.Vertex(l, n)[k], 4);
        std::memcpy(&y, &b.Vertex(l, n)[k], 4);
        if (x != y && !(IsNaN(x) && IsNaN(y))) {
          std::snprintf(text, sizeof text,
                        "lane %d vertex %u register %u.%u: interpreted %08x, native %08x", l, n,
                        k / 4, k % 4, x, y);
          return text;
        }
      }
    }
  }
  return "";
}

Outcome RunOneWay(const fx::ShaderProgram& program, const sw::ShaderBatch& input,
            const std::vector<uint32_t>& constants, bool native) {
  Outcome o;
  o.batch = std::make_unique<sw::ShaderBatch>(input);
  if (program.stage == sw::ShaderStage::Geometry) {
    o.stream = std::make_unique<sw::GeometryOutput>();
    o.stream->Prepare(program.geometry.maxVertices, uint32_t(program.outputs.size()));
    o.batch->geometry = o.stream.get();
  }
  const auto* bytes = reinterpret_cast<const std::byte*>(constants.data());
  o.result = native ? program.RunBounded(*o.batch, bytes, kBudget)
                    : program.Execute(*o.batch, bytes, kBudget);
  return o;
}

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const char* dir : {EFFECT_TEST_FILES, EFFECT_FUZZ_CORPUS})
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Both targets run on this processor where it has AVX2: each test translates for the one
// it is given and puts the previous target back.
class NativeCodeFor : public ::testing::TestWithParam<fx::NativeTarget> {
 protected:
  void SetUp() override {
    if (!fx::NativeCode::Supported(GetParam())) GTEST_SKIP() << "this processor lacks the target";
    fx::NativeCode::SetTarget(GetParam());
  }
  void TearDown() override { fx::NativeCode::SetTarget(saved_); }

 private:
  fx::NativeTarget saved_ = fx::NativeCode::Target();
};

INSTANTIATE_TEST_SUITE_P(Targets, NativeCodeFor,
                         ::testing::Values(fx::NativeTarget::Avx2, fx::NativeTarget::Sse2),
                         [](const auto& info) {
                           return info.param == fx::NativeTarget::Avx2 ? "Avx2" : "Sse2";
                         });

TEST_P(NativeCodeFor, GivesTheInterpretersBytesForEveryProgramOfTheCorpus) {
  std::mt19937 random(12345);
  int native = 0, interpreted = 0, streams = 0;
  uint64_t appended = 0;
  for (const fs::path& file : CorpusFiles()) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    fx::CompiledEffect effect;
    fx::Diagnostic error;
    if (!fx::CompileEffect(text.str(), file.filename().string(), {}, &effect, &error)) continue;
    std::vector<uint32_t> constants = DefaultConstants(effect);
    for (const auto& technique : effect.techniques)
      for (const auto& pass : technique.passes)
        for (const auto* program : {pass.vertex.get(), pass.geometry.get(), pass.pixel.get()}) {
          if (!program) continue;
          if (!program->CompileNative()) {
            ++interpreted;
            continue;
          }
          ++native;
          for (int count : {sw::ShaderBatch::kLanes, 77, 1}) {
            SCOPED_TRACE(file.filename().string() + ": " + program->name + ", " +
                         std::to_string(count) + " lanes");
            auto input = std::make_unique<sw::ShaderBatch>();
            FillBatch(*input, count, random);
            Outcome a = RunOneWay(*program, *input, constants, false);
            Outcome b = RunOneWay(*program, *input, constants, true);
            EXPECT_EQ(a.result.finished, b.result.finished);
            EXPECT_EQ(a.result.work, b.result.work);
            EXPECT_EQ(FirstDifference(*a.batch, *b.batch, count), "");
            EXPECT_EQ(std::memcmp(a.batch->discarded, b.batch->discarded, size_t(count)), 0)
                << "discards differ";
            if (a.stream) {
              ++streams;
              for (int l = 0; l < count; ++l) appended += a.stream->count[l];
              EXPECT_EQ(FirstStreamDifference(*a.stream, *b.stream, count), "");
            }
          }
        }
  }
  std::printf("  %d programs compared, %d without native code; %llu vertices appended\n", native,
              interpreted, static_cast<unsigned long long>(appended));
  EXPECT_GT(native, 0) << "no program of the corpus was compiled";
  EXPECT_GT(streams, 0) << "no geometry program of the corpus was compiled";
  EXPECT_GT(appended, 0u) << "no geometry program appended a vertex";
}

// Every operation the translator knows, each on its own, on awkward values: a table of small
// programs that the corpus may not reach.
TEST_P(NativeCodeFor, GivesTheInterpretersBytesForEachOperation) {
  const char* bodies[] = {
      "return a * b + a;", "return a / b - b;", "return min(a, b) + max(a, b);",
      "return saturate(a) + step(a, b);", "return saturate(a);", "return -abs(a) + floor(a) + ceil(b) + frac(a);",
      "return sqrt(a) + rsqrt(b);", "return sign(a) + (a < b) + (a <= b) + (a == b) + (a != b);",
      "return (float4)((int4)a + (int4)b * (int4)a - (int4)b);",
      "return (float4)(min((int4)a, (int4)b) + max((int4)a, (int4)b) + abs((int4)a) + sign((int4)b));",
      "return (float4)(min((uint4)a, (uint4)b) + max((uint4)a, (uint4)b));",
      // weighted apart, since min + max is a + b whichever way each picks
      "return (float4)(min((uint4)a, (uint4)b) * 3u + max((uint4)a, (uint4)b));",
      "return (float4)(min((int4)a, (int4)b) * 3 + max((int4)a, (int4)b));",
      "return (float4)(((int4)a < (int4)b) + ((int4)a <= (int4)b) + ((uint4)a < (uint4)b) + ((uint4)a <= (uint4)b));",
      "return (float4)(((int4)a == (int4)b) * 2 + ((int4)a != (int4)b) + ((uint4)a != (uint4)b) * 4);",
      "return (float4)(((int4)a & (int4)b) | ((int4)a ^ ~(int4)b));",
      "return (float4)(((int4)a << (int4)b) + ((int4)a >> (int4)b) + ((uint4)a >> (uint4)b));",
      "return (float4)((int4)a / (int4)b + (int4)a % (int4)b + (uint4)a / (uint4)b);",
      "return a ? b : a;", "return (float4)(bool4)a + (float4)(bool4)(int4)b;",
      "return exp(a) + log(b) + sin(a) + pow(a, b) + atan2(a, b) + fmod(a, b);",
      "float4 s = 0; for (int i = 0; i < (int)b.x; i++) { if (s.x > a.y) break; s += a; } return s;",
      "if (a.x < 0) discard; return a;",
      "return ddx(a) * 3 + ddy(b);",
      "float v[4] = {a.x, a.y, b.x, b.y}; v[(int)b.z] = a.w; return v[(int)a.z];",
  };
  std::mt19937 random(777);
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    std::string source =
        "struct V { float4 p : SV_Position; float4 a : TEXCOORD0; float4 b : TEXCOORD1; };\n"
        "V VS(float4 p : POSITION) { V v; v.p = p; v.a = p; v.b = p; return v; }\n"
        "float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target {\n" +
        std::string(body) + "\n}\n"
        "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));\n"
        "  SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
    fx::CompiledEffect effect = MustCompile(source);
    if (effect.techniques.empty()) continue;
    const fx::ShaderProgram& ps = *effect.techniques[0].passes[0].pixel;
    EXPECT_TRUE(ps.CompileNative()) << "the translator refused a program of known operations";
    std::vector<uint32_t> constants = DefaultConstants(effect);
    for (int round = 0; round < 4; ++round) {
      auto input = std::make_unique<sw::ShaderBatch>();
      FillBatch(*input, round == 3 ? 50 : sw::ShaderBatch::kLanes, random);
      Outcome a = RunOneWay(ps, *input, constants, false);
      Outcome b = RunOneWay(ps, *input, constants, true);
      EXPECT_EQ(a.result.work, b.result.work);
      EXPECT_EQ(FirstDifference(*a.batch, *b.batch, input->count), "");
      EXPECT_EQ(std::memcmp(a.batch->discarded, b.batch->discarded, sizeof a.batch->discarded), 0);
    }
  }
}

// Threads that start on a program at once share its translation, made by whichever first
// run gets there, and each thread's results are the interpreter's: the generated code keeps
// no state of its own.
TEST_P(NativeCodeFor, ThreadsRunningOneProgramAtOnceEachGetTheInterpretersBytes) {
  fx::CompiledEffect effect = MustCompile(PixelEffect(
      "", "float2 z = 0; float n = 0;\n"
          "for (int i = 0; i < 24; i++) { if (dot(z, z) > 4) break; "
          "z = float2(z.x * z.x - z.y * z.y, 2 * z.x * z.y) + a.xy; n += 1; }\n"
          "return float4(n, z, a.w);"));
  ASSERT_FALSE(effect.techniques.empty());
  const fx::ShaderProgram& ps = *effect.techniques[0].passes[0].pixel;
  const std::vector<uint32_t> constants = DefaultConstants(effect);
  constexpr int kThreads = 4;
  std::mt19937 random(99);
  std::vector<std::unique_ptr<sw::ShaderBatch>> inputs;
  std::vector<Outcome> expected, got(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(std::make_unique<sw::ShaderBatch>());
    FillBatch(*inputs.back(), t == 0 ? 33 : sw::ShaderBatch::kLanes, random);
    expected.push_back(RunOneWay(ps, *inputs.back(), constants, false));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) got[t] = RunOneWay(ps, *inputs[t], constants, true);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(ps.CompileNative());
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(expected[t].result.work, got[t].result.work);
    EXPECT_EQ(FirstDifference(*expected[t].batch, *got[t].batch, inputs[t]->count), "");
  }
}

// Straight runs written out by hand, which the translator must keep to the interpreter's
// bytes where its registers could hold a stale value or a value it thinks no one reads.
TEST_P(NativeCodeFor, HandWrittenRunsGiveTheInterpretersBytes) {
  using fx::Op;
  struct Run {
    const char* proves;
    std::vector<fx::Instr> code;
  };
  const Run runs[] = {
      {"a masked move after its mask changes tests the new mask",
       {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
        {Op::LoadInput, 3, 0, 0, 0, 0, 2}, {Op::LtF, 4, 1, 2, 0, 0, 0},
        {Op::Mov, 0, 3, 0, 0, 0, 0},       {Op::MovMask, 0, 1, 0, 4, 0, 0},
        {Op::LtF, 4, 2, 3, 0, 0, 0},       {Op::MovMask, 0, 2, 0, 4, 0, 0},
        {Op::StoreOutput, 0, 0, 0, 0, 0, 0}}},
      // The lanes the first move keeps sit in the first vector register, which x, read no
      // more, gave up; the move writes its own mask.
      {"a masked move into its own mask leaves no stale lanes for the next",
       {{Op::LoadInput, 1, 0, 0, 0, 0, 0}, {Op::LoadInput, 2, 0, 0, 0, 0, 1},
        {Op::Imm, 3, 0, 0, 0, 0, 0},
        {Op::LtF, 4, 1, 2, 0, 0, 0},       // m = x < y, the last read of x
        {Op::MovMask, 4, 3, 0, 4, 0, 0},   // m = m ? 0 : m, no lane left
        {Op::MovMask, 2, 3, 0, 4, 0, 0},   // y = m ? 0 : y, y in every lane
        {Op::StoreOutput, 0, 2, 0, 0, 0, 0}}},
      {"a value read after an input passed straight on is kept",
       {{Op::LoadInput, 0, 0, 0, 0, 0, 0}, {Op::CopyInput, 0, 0, 1, 2, 1, 3},
        {Op::StoreOutput, 0, 0, 0, 0, 0, 0}}},
  };
  std::mt19937 random(5);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.proves);
    fx::ShaderProgram program;
    program.code = run.code;
    program.slots = 5;
    program.Finish();
    ASSERT_TRUE(program.CompileNative());
    for (int round = 0; round < 4; ++round) {
      auto input = std::make_unique<sw::ShaderBatch>();
      FillBatch(*input, sw::ShaderBatch::kLanes, random);
      // Native code first, so that the register file holds no slot the interpreter left
      // from this batch.
      Outcome b = RunOneWay(program, *input, {0}, true);
      Outcome a = RunOneWay(program, *input, {0}, false);
      EXPECT_EQ(FirstDifference(*a.batch, *b.batch, input->count), "");
    }
  }
}

// Loops that never end, turning at a Jump or at a JumpIfNone whose mask has no lane, after
// a body or straight back to themselves: the run counts each instruction as it starts and
// stops at a backward jump once the count is past the budget, not when it reaches it. Both
// engines stop at the same count.
TEST_P(NativeCodeFor, StopsALoopAtTheFirstBackwardJumpPastTheBudget) {
  using fx::Op;
  struct Loop {
    const char* what;
    Op jump;
    bool body;  // an addition before the jump, or the jump to itself alone
  };
  const Loop loops[] = {
      {"a Jump after a body", Op::Jump, true},
      {"a JumpIfNone after a body", Op::JumpIfNone, true},
      {"a Jump to itself", Op::Jump, false},
      {"a JumpIfNone to itself", Op::JumpIfNone, false},
  };
  for (const Loop& loop : loops) {
    fx::ShaderProgram program;
    program.code = {{Op::Imm, 1, 0, 0, 0, 0, 0}};  // a mask of no lane
    if (loop.body) program.code.push_back({Op::AddF, 2, 2, 2, 0, 0, 0});
    program.code.push_back({loop.jump, 0, 1, 0, 0, 1, 0});  // back to 1
    program.slots = 3;
    program.Finish();
    ASSERT_TRUE(program.CompileNative());
    const uint64_t turn = loop.body ? 2 : 1;
    for (uint64_t budget : {1u, 2u, 3u, 4u, 5u, 6u, 999u, 1000u}) {
      SCOPED_TRACE(std::string(loop.what) + ", budget " + std::to_string(budget));
      uint64_t expected = 1;  // the instruction before the loop, then a turn at a time
      do expected += turn;
      while (expected <= budget);
      for (bool native : {false, true}) {
        auto input = std::make_unique<sw::ShaderBatch>();
        input->count = sw::ShaderBatch::kLanes;
        const auto* bytes = reinterpret_cast<const std::byte*>(&budget);
        const sw::RunResult r = native ? program.RunBounded(*input, bytes, budget)
                                       : program.Execute(*input, bytes, budget);
        EXPECT_FALSE(r.finished) << (native ? "native" : "interpreted");
        EXPECT_EQ(r.work, expected) << (native ? "native" : "interpreted");
      }
    }
  }
}

// FX_NATIVE_CODE names a target by its lower-case name; a name it does not know, or none at
// all, leaves the best this processor runs, and so does a target the processor lacks.
TEST(NativeCode, TheEnvironmentNamesATargetTheProcessorRuns) {
  const fx::NativeTarget best = fx::NativeCode::Supported(fx::NativeTarget::Avx2)
                                    ? fx::NativeTarget::Avx2
                                    : fx::NativeTarget::Sse2;
  const std::pair<const char*, fx::NativeTarget> rows[] = {
      {"none", fx::NativeTarget::None},
      {"sse2", fx::NativeTarget::Sse2},
      {"avx2", best},  // AVX2 where the processor has it
      {"AVX2", best},
      {"fast", best},
      {"", best},
      {nullptr, best},
  };
  for (const auto& [name, target] : rows)
    EXPECT_EQ(int(fx::NativeCode::Named(name)), int(target)) << (name ? name : "(not set)");
}

// A program with an instruction the translator does not know runs in the interpreter, with
// the interpreter's results.
TEST(NativeCode, AProgramWithAnUnknownInstructionStaysInTheInterpreter) {
  fx::CompiledEffect effect = MustCompile(PixelEffect("", "return a * 2;"));
  ASSERT_FALSE(effect.techniques.empty());
  const fx::ShaderProgram& compiled = *effect.techniques[0].passes[0].pixel;
  ASSERT_EQ(compiled.CompileNative(), fx::NativeCode::Target() != fx::NativeTarget::None);
  fx::ShaderProgram program;
  program.code = compiled.code;
  program.slots = compiled.slots;
  fx::Instr unknown;
  unknown.op = fx::Op(250);
  program.code.insert(program.code.begin(), unknown);
  EXPECT_EQ(fx::NativeCode::Compile(program), nullptr);
  program.Finish();
  EXPECT_FALSE(program.CompileNative());
}

}  // namespace
}  // namespace fxtest
