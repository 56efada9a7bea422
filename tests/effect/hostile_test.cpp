// Hostile files: each ends in an error with a message, never a crash, a hang or memory
// exhaustion; programs that loop forever at run time still return.
#include <random>

#include "effect_fixture.h"
#include "hostile_sources.h"
#include "native_code.h"

namespace fxtest {
namespace {

using hostile::Repeat;

std::string WithVS(const std::string& body) {
  return "float4 VS(float3 p : POSITION) : SV_Position {\n" + body +
         "\n}\ntechnique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n";
}

std::string InlineBomb(int levels) {
  return hostile::InlineBombFunctions(levels) +
         WithVS("  return float4(p, f" + std::to_string(levels) + "(1));");
}

std::string MacroBomb(int levels) {
  return hostile::MacroBombDefines(levels) +
         WithVS("  return float4(p, M" + std::to_string(levels) + ");");
}

std::string ManyPasses(int n) { return hostile::ManyPasses(n, "T"); }

struct HostileCase {
  const char* what;
  std::string source;
  const char* message;  // the whole message
};

std::vector<HostileCase> Cases() {
  const char* deep = "expressions nested deeper than 256 levels";
  const char* deepStatements = "statements nested deeper than 256 levels";
  return {
      {"deep parentheses", WithVS("  return float4(p, " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ");"), deep},
      {"deep braces", WithVS(Repeat("{", 100000) + Repeat("}", 100000) + " return float4(p, 1);"), deepStatements},
      {"deep unary operators", WithVS("  return float4(p, " + Repeat("-", 100000) + "1);"), deep},
      {"deep member chain", WithVS("  return float4(p" + Repeat(".x", 100000) + ", 1, 1, 1);"), deep},
      {"deep initializer lists", "float a = " + Repeat("{", 100000) + "1" + Repeat("}", 100000) + ";", deep},
      {"megabyte identifier", "float " + std::string(1 << 20, 'a') + ";", "identifier longer than 255 characters"},
      {"NUL byte", std::string("float4 x;\0float4 y;", 19), "unexpected NUL byte"},
      {"invalid UTF-8", "float4 x;\n\xC3\x28 = 1;", "unexpected byte 0xC3"},
      {"unterminated comment", "float4 x; /* never closed\n\n", "unterminated comment"},
      {"unterminated block", "float4 VS(float3 p : POSITION) : SV_Position {\n  if (p.x > 0) {\n  return 1;\n",
       "expected '}' to close '{' at line 2, column 16, found end of file"},
      {"unterminated string", "float4 x < string Name = \"open; >;", "unterminated string"},
      {"huge array", "float a[100000000];", "array 'a' (100000000 elements) is longer than 65536 elements"},
      {"negative array", "float a[-3];", "the size of array 'a' must be positive, found -3"},
      {"array size overflowing the component limit", "float4x4 a[65536];", "'a' has more than 65536 components"},
      {"array size from arithmetic that wraps", "static const int n = 2147483647 + 2147483647; float a[n];", "the size of array 'a' must be positive, found -2"},
      {"integer literal out of range", "int x = 99999999999;", "integer literal '99999999999' is out of range"},
      {"float literal out of range", "float x = 1e999;", "floating-point literal '1e999' is out of range"},
      {"integer division by zero in a constant", "static const int k = 1 / 0;", "integer division by zero"},
      {"integer modulo by zero in code", WithVS("  int i = 5 % (2 - 2);\n  return float4(p, i);"), "integer division by zero"},
      {"loop that never ends", WithVS("  while (true) { }\n  return float4(p, 1);"),
       "this loop never ends: its condition is always true and nothing leaves it"},
      {"for without condition that never ends", WithVS("  float s = 0; for (;;) s += 1;\n  return float4(p, s);"),
       "this loop never ends: its condition is always true and nothing leaves it"},
      {"thousands of passes", ManyPasses(5000), "technique 'T' has more than 256 passes"},
      {"exponential inlining", InlineBomb(30), "shader 'VS' has more than 65536 instructions"},
      {"exponential macro expansion", MacroBomb(40), "macro expansion produces more than 262144 tokens"},
      {"too many registers", WithVS("  float4 big[2000]; big[0] = 1;\n  return big[(int)p.x];"), "shader 'VS' needs more than 4096 registers"},
      {"self-referential macro stays a name", "#define X X + 1\nfloat a = X;", "'X' is not declared"},
      {"file over the size limit", std::string((4u << 20) + 1, ' '), "file is larger than 4 MiB"},
  };
}

TEST(HostileFiles, EachEndsInItsError) {
  for (const HostileCase& c : Cases()) {
    fx::CompiledEffect effect;
    fx::Diagnostic d;
    ASSERT_FALSE(fx::CompileEffect(c.source, "effect.fx", {}, &effect, &d)) << c.what;
    EXPECT_EQ(d.message, c.message) << c.what << ": " << d.Format();
    EXPECT_GE(d.line, 1) << c.what;
  }
}

// A technique holds up to 256 passes, an effect up to 256 techniques and a name up to 255
// characters: the last one that fits compiles, one more does not.
TEST(HostileFiles, CountsAndLengthsStopJustPastTheirLimit) {
  fx::CompiledEffect effect;
  fx::Diagnostic d;
  EXPECT_TRUE(fx::CompileEffect(ManyPasses(256), "effect.fx", {}, &effect, &d)) << d.Format();
  EXPECT_FALSE(fx::CompileEffect(ManyPasses(257), "effect.fx", {}, &effect, &d));
  EXPECT_EQ(d.message, "technique 'T' has more than 256 passes");
  auto techniques = [](int n) {
    std::string s = "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n";
    for (int i = 0; i < n; ++i)
      s += "technique10 T" + std::to_string(i) + " { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n";
    return s;
  };
  EXPECT_TRUE(fx::CompileEffect(techniques(256), "effect.fx", {}, &effect, &d)) << d.Format();
  EXPECT_FALSE(fx::CompileEffect(techniques(257), "effect.fx", {}, &effect, &d));
  EXPECT_EQ(d.message, "the effect has more than 256 techniques");
  const std::string longest(255, 'n');
  MustCompile(PixelEffect("static float " + longest + " = 2;", "return " + longest + ";"));
  EXPECT_FALSE(fx::CompileEffect("float " + longest + "n;", "effect.fx", {}, &effect, &d));
  EXPECT_EQ(d.message, "identifier longer than 255 characters");
}

TEST(HostileFiles, NonAsciiInCommentsIsFine) {
  MustCompile(PixelEffect("// caf\xC3\xA9 \xFF\xFE\n/* \x80 */", "return a;"));
}

TEST(HostileFiles, RandomBytesNeverCrash) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    std::string s(size_t(random() % 400), ' ');
    for (char& ch : s) ch = char(random() % 256);
    fx::CompiledEffect effect;
    fx::Diagnostic d;
    EXPECT_FALSE(fx::CompileEffect(s, "effect.fx", {}, &effect, &d));
    EXPECT_FALSE(d.message.empty());
  }
}

// Mutations of a valid effect: dropping or duplicating one token must never crash.
TEST(HostileFiles, TruncationsOfAValidEffectNeverCrash) {
  std::string valid = PixelEffect("float4x4 M; static const int N = 3;",
                                  "float4 r = 0; for (int i = 0; i < N; i++) { r += mul(a, M); if (r.x > 2) break; } return r;");
  for (size_t cut = 0; cut < valid.size(); cut += 3) {
    fx::CompiledEffect effect;
    fx::Diagnostic d;
    fx::CompileEffect(valid.substr(0, cut), "effect.fx", {}, &effect, &d);
    std::string spliced = valid.substr(0, cut) + valid.substr(std::min(valid.size(), cut + 5));
    fx::CompileEffect(spliced, "effect.fx", {}, &effect, &d);
  }
  SUCCEED();
}

const fx::ShaderProgram& Pixel(const fx::CompiledEffect& e) {
  return *e.techniques.at(0).passes.at(0).pixel;
}

struct Counted {
  sw::RunResult result;
  float colour = 0;  // the first lane's red
};

// Runs the pixel program of e on a full batch whose every lane reads TEXCOORD0 = (x, 1, 0, 0),
// in the interpreter or as the program runs on the device (natively where it can), with the
// given budget.
Counted RunCounted(const fx::CompiledEffect& e, float x, uint64_t budget, bool interpreted) {
  const fx::ShaderProgram& ps = Pixel(e);
  auto batch = std::make_unique<sw::ShaderBatch>();
  batch->count = sw::ShaderBatch::kLanes;
  for (int l = 0; l < sw::ShaderBatch::kLanes; ++l) {
    batch->input[0][0][l] = x;
    batch->input[0][1][l] = 1;
  }
  std::vector<uint32_t> constants = DefaultConstants(e);
  const auto* bytes = reinterpret_cast<const std::byte*>(constants.data());
  Counted c;
  c.result = interpreted ? ps.Execute(*batch, bytes, budget) : ps.RunBounded(*batch, bytes, budget);
  c.colour = batch->output[0][0][0];
  return c;
}

// Twenty instructions a turn inside a loop: ten additions, each stored under the loop's mask.
const std::string kTwentyInstructions = Repeat("s += a.y; ", 10);

// The budget counts instructions, not turns of a loop, and is checked where a loop turns:
// every loop that ends within it is computed exactly, loop-free code always ends, and a loop
// that never ends stops within one turn of passing it. Native code counts the same work and
// stops at the same place.
TEST(RunBudget, ComputesEveryLoopThatEndsAndStopsOnesThatDoNot) {
  struct Case {
    const char* proves;
    std::string body;
    uint64_t budget;
    bool finishes;
    float colour;  // when it finishes
  };
  const Case cases[] = {
      {"a 1,000-turn loop of a 20-instruction body ends with the exact sum",
       "float s = 0; for (int i = 0; i < 1000; i++) { " + kTwentyInstructions + "} return s;",
       sw::kDrawWorkLimit, true, 10000},
      {"a 20,000-turn loop ends with the exact sum",
       "float s = 0; for (int i = 0; i < 20000; i++) { s += a.y; } return s;",
       sw::kDrawWorkLimit, true, 20000},
      {"loop-free code far longer than the budget ends",
       "float s = 0; " + Repeat("s += a.y; ", 3000) + "return s;", 100, true, 3000},
      {"a never-ending loop of a short body stops",
       "float s = 0; while (a.x > -1) { s += a.y; } return s;", 20000, false, 0},
      {"a never-ending loop of a body of thousands of instructions stops",
       "float s = 0; while (a.x > -1) { " + Repeat("s += a.y; ", 2000) + "} return s;", 20000,
       false, 0},
      {"a for loop whose step never moves stops",
       "float s = 0; for (int i = 0; i >= 0; i += 0) s += 1; return s;", 20000, false, 0},
      {"a do loop whose condition always holds stops",
       "float s = 0; do { s += 1; if (a.y > 5) break; } while (a.x == a.x); return s;", 20000,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    fx::CompiledEffect e = MustCompile(PixelEffect("", c.body));
    ASSERT_FALSE(e.techniques.empty());
    const uint64_t length = Pixel(e).code.size();
    Counted interpreted = RunCounted(e, 0, c.budget, true);
    EXPECT_EQ(interpreted.result.finished, c.finishes);
    if (c.finishes) {
      EXPECT_EQ(interpreted.colour, c.colour);
    } else {
      // Past the budget, but by less than one turn of the loop, which is at most the program.
      EXPECT_GT(interpreted.result.work, c.budget);
      EXPECT_LE(interpreted.result.work, c.budget + length);
    }
    Counted native = RunCounted(e, 0, c.budget, false);
    EXPECT_EQ(native.result.finished, interpreted.result.finished);
    EXPECT_EQ(native.result.work, interpreted.result.work);
    if (c.finishes) {
      EXPECT_EQ(native.colour, c.colour);
    }
  }
}

// Each instruction counts once: straight-line code counts its length, and every turn of a
// loop the same number more.
TEST(RunBudget, CountsEveryExecutedInstructionOnce) {
  fx::CompiledEffect line = MustCompile(PixelEffect("", "return a.x * a.y + a.x;"));
  ASSERT_FALSE(line.techniques.empty());
  EXPECT_EQ(RunCounted(line, 2, sw::kDrawWorkLimit, true).result.work, Pixel(line).code.size());

  fx::CompiledEffect loop = MustCompile(PixelEffect(
      "", "float s = 0; for (int i = 0; i < (int)a.x; i++) { s += a.y; } return s;"));
  ASSERT_FALSE(loop.techniques.empty());
  for (bool interpreted : {true, false}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "as run on the device");
    uint64_t counts[4];
    for (int turns = 0; turns < 4; ++turns) {
      Counted c = RunCounted(loop, float(turns), sw::kDrawWorkLimit, interpreted);
      ASSERT_TRUE(c.result.finished);
      EXPECT_EQ(c.colour, float(turns));
      counts[turns] = c.result.work;
    }
    uint64_t turn = counts[1] - counts[0];
    EXPECT_GT(turn, 0u);
    EXPECT_EQ(counts[2] - counts[1], turn);
    EXPECT_EQ(counts[3] - counts[2], turn);
  }
}

// A run that stopped leaves nothing behind: the next run of the same program with room
// enough computes its loop exactly.
TEST(RunBudget, AStoppedRunDoesNotShortenLaterOnes) {
  fx::CompiledEffect e = MustCompile(PixelEffect(
      "", "float s = 0; for (int i = 0; i < (int)a.x; i++) { " + kTwentyInstructions +
              "} return s;"));
  ASSERT_FALSE(e.techniques.empty());
  for (bool interpreted : {true, false}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "as run on the device");
    EXPECT_FALSE(RunCounted(e, 1e9f, 50000, interpreted).result.finished);
    Counted after = RunCounted(e, 1000, sw::kDrawWorkLimit, interpreted);
    EXPECT_TRUE(after.result.finished);
    EXPECT_EQ(after.colour, 10000.0f);
  }
}

// A budget gives what is asked while that many bytes are left, its last byte included, and
// nothing once fewer are left.
TEST(NativeCodeBudget, GivesUpToItsLastByteAndNoMore) {
  fx::NativeCodeBudget budget(8192);
  EXPECT_FALSE(budget.Take(8193));
  EXPECT_EQ(budget.left(), 8192u);
  EXPECT_TRUE(budget.Take(4096));
  EXPECT_TRUE(budget.Take(4096)) << "exactly what is left";
  EXPECT_EQ(budget.left(), 0u);
  EXPECT_FALSE(budget.Take(1));
  budget.Give(4096);
  EXPECT_TRUE(budget.Take(4096));
}

// Native code for an effect of many long programs is bounded by the effect's budget: the
// programs share one, translations that would pass it are refused, and those programs run
// in the interpreter with its results. Releasing a translation gives its pages back.
TEST(NativeCodeBudget, ProgramsPastTheEffectsBudgetRunInTheInterpreter) {
  if (fx::NativeCode::Target() == fx::NativeTarget::None) GTEST_SKIP() << "no native code here";
  fx::CompiledEffect effect = MustCompile(hostile::ManyLongPrograms(6, 6, "T"));
  ASSERT_EQ(effect.techniques.size(), 1u);
  const auto& passes = effect.techniques[0].passes;
  ASSERT_EQ(passes.size(), 6u);
  for (const auto& pass : passes) {
    ASSERT_NE(pass.vertex->nativeBudget, nullptr);
    EXPECT_EQ(pass.vertex->nativeBudget, passes[0].vertex->nativeBudget) << "one budget an effect";
  }
  EXPECT_EQ(passes[0].vertex->nativeBudget->left(), fx::NativeCodeBudget::kEffectBytes);
  // The same programs under a budget that holds two translations and a half.
  const size_t one = fx::NativeCode::Compile(*passes[0].vertex)->mapped();
  auto budget = std::make_shared<fx::NativeCodeBudget>(one * 5 / 2);
  std::vector<std::unique_ptr<fx::ShaderProgram>> programs;
  for (const auto& pass : passes) {
    programs.push_back(std::make_unique<fx::ShaderProgram>());
    fx::ShaderProgram& p = *programs.back();
    p.code = pass.vertex->code;
    p.slots = pass.vertex->slots;
    p.inputs = pass.vertex->inputs;
    p.outputs = pass.vertex->outputs;
    p.nativeBudget = budget;
    p.Finish();
  }
  int translated = 0;
  for (const auto& p : programs) translated += p->CompileNative();
  EXPECT_EQ(translated, 2);
  EXPECT_LT(budget->left(), one);
  std::vector<uint32_t> constants = DefaultConstants(effect);
  const auto* bytes = reinterpret_cast<const std::byte*>(constants.data());
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE("program " + std::to_string(i));
    auto a = std::make_unique<sw::ShaderBatch>(), b = std::make_unique<sw::ShaderBatch>();
    a->count = b->count = sw::ShaderBatch::kLanes;
    for (int l = 0; l < sw::ShaderBatch::kLanes; ++l)
      a->input[0][0][l] = b->input[0][0][l] = float(l) / 16;
    programs[i]->Execute(*a, bytes);
    programs[i]->Run(*b, bytes);
    EXPECT_EQ(std::memcmp(a->output, b->output, sizeof a->output), 0);
  }
  // Each translation took whole pages; letting them go gives all of them back.
  std::unique_ptr<fx::NativeCode> held = fx::NativeCode::Compile(*programs[5]);
  EXPECT_EQ(held, nullptr) << "the budget is spent";
  programs.clear();
  EXPECT_EQ(budget->left(), one * 5 / 2);
}

}  // namespace
}  // namespace fxtest
