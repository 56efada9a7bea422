// The compiler and the shader machine without a device: each case compiles a pixel shader
// body, runs it on a batch and checks what it returned.
#include <algorithm>
#include <cmath>

#include "effect_fixture.h"

namespace fxtest {
namespace {

struct Case {
  const char* what;
  const char* prelude;
  const char* body;
  Vec4 input;
  Vec4 expected;
};

const Case kCases[] = {
    {"pass-through", "", "return a;", {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"swizzle reorders", "", "return a.wzyx;", {1, 2, 3, 4}, {4, 3, 2, 1}},
    {"rgba swizzle repeats", "", "return a.rrgg;", {1, 2, 3, 4}, {1, 1, 2, 2}},
    {"write mask stores some components", "", "float4 r = 0; r.xz = a.yw; return r;", {1, 2, 3, 4}, {2, 0, 4, 0}},
    {"swizzle assignment onto itself swaps", "", "float4 r = a; r.xy = r.yx; return r;", {1, 2, 3, 4}, {2, 1, 3, 4}},
    {"constructor flattens its arguments", "", "return float4(a.xy, float2(5, 6));", {1, 2, 3, 4}, {1, 2, 5, 6}},
    {"scalar broadcasts to float4", "", "return 2.5;", {0, 0, 0, 0}, {2.5, 2.5, 2.5, 2.5}},
    {"C precedence and associativity", "", "return float4(1 + 2 * 3, (1 + 2) * 3, 10 - 4 - 3, 8 / 2 / 2);", {}, {7, 9, 3, 2}},
    {"integer division truncates", "", "int i = 7; int j = -2; return float4(i / j, i % j, 7u / 2u, -7 / 2);", {}, {-3, 1, 3, -3}},
    {"casts truncate and test non-zero", "", "return float4((int)2.7, (int)-2.7, (uint)3.9, (bool)0.5);", {}, {2, -2, 3, 1}},
    {"compound assignment", "", "float4 r = a; r += 1; r *= 2; r.w -= 10; return r;", {1, 2, 3, 4}, {4, 6, 8, 0}},
    {"pre and post increment", "", "int i = 1; int j = i++; int k = ++i; return float4(i, j, k, 0);", {}, {3, 1, 3, 0}},
    {"ternary picks the true branch", "", "return a.x > 2 ? float4(1, 0, 0, 1) : float4(0, 1, 0, 1);", {3, 0, 0, 0}, {1, 0, 0, 1}},
    {"ternary picks the false branch", "", "return a.x > 2 ? float4(1, 0, 0, 1) : float4(0, 1, 0, 1);", {1, 0, 0, 0}, {0, 1, 0, 1}},
    {"logical operators", "", "return float4(a.x > 0 && a.y > 0, a.x > 0 || a.y > 0, !(a.x > 0), 0);", {1, -1, 0, 0}, {0, 1, 0, 0}},
    {"if without else", "", "float4 r = 0; if (a.x > 0) r.x = 1; return r;", {1, 0, 0, 0}, {1, 0, 0, 0}},
    {"else branch", "", "float4 r = 0; if (a.x > 0) r.x = 1; else r.y = 1; return r;", {-1, 0, 0, 0}, {0, 1, 0, 0}},
    {"for loop sums", "", "float s = 0; for (int i = 0; i < 5; i++) s += i; return s;", {}, {10, 10, 10, 10}},
    {"while with break", "", "float s = 0; int i = 0; while (true) { if (i == 4) break; s += 2; i++; } return s;", {}, {8, 8, 8, 8}},
    {"continue skips the rest of an iteration", "", "float s = 0; for (int i = 0; i < 6; i++) { if (i % 2 == 0) continue; s += i; } return s;", {}, {9, 9, 9, 9}},
    {"do-while runs at least once", "", "int n = 5; do { n++; } while (n < 3); return n;", {}, {6, 6, 6, 6}},
    {"a while condition runs once per test", "", "int n = 0; int k = 0; while (n++ < 3) k++; return float4(n, k, 0, 0);", {}, {4, 3, 0, 0}},
    {"a for loop steps before it tests again", "", "int i = 0; for (; i < 3; i++) i = 3; return i;", {}, {4, 4, 4, 4}},
    {"nested loops with inner break", "", "int n = 0; for (int i = 0; i < 3; i++) for (int j = 0; j < 10; j++) { if (j == 2) break; n++; } return n;", {}, {6, 6, 6, 6}},
    {"out parameters", "void Split(float4 v, out float2 lo, out float2 hi) { lo = v.xy; hi = v.zw; }",
     "float2 l, h; Split(a, l, h); return float4(h, l);", {1, 2, 3, 4}, {3, 4, 1, 2}},
    {"inout parameter", "void Twice(inout float4 v) { v *= 2; }", "float4 r = a; Twice(r); return r;", {1, 2, 3, 4}, {2, 4, 6, 8}},
    {"in parameters are copies", "float Bump(float x) { x += 1; return x; }", "float y = a.x; float z = Bump(y); return float4(y, z, 0, 0);", {1, 0, 0, 0}, {1, 2, 0, 0}},
    {"struct members", "struct S { float2 p; float q; };", "S s; s.p = a.xy; s.q = a.z; return float4(s.p, s.q, 0);", {1, 2, 3, 4}, {1, 2, 3, 0}},
    {"(S)0 zeroes a struct", "struct S { float2 p; int q; };", "S s = (S)0; return float4(s.p, s.q, 1);", {}, {0, 0, 0, 1}},
    {"static const array with constant index", "static const float k[3] = {1, 2, 3};", "return k[2];", {}, {3, 3, 3, 3}},
    {"object-like macro", "#define SCALE 3\n", "return a * SCALE;", {1, 2, 3, 4}, {3, 6, 9, 12}},
    {"globals read their defaults", "float4 Tint = float4(0.5, 0.25, 1, 1);", "return a * Tint;", {2, 4, 1, 1}, {1, 1, 1, 1}},
    {"cbuffer members read their defaults", "cbuffer Settings { float Gain = 2; float3 Offset = {1, 2, 3}; }", "return float4(a.xyz * Gain + Offset, 1);", {1, 1, 1, 0}, {3, 4, 5, 1}},
    {"mul(row vector, matrix) is v x M", "static const float4x4 M = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};", "return mul(float4(0, 1, 0, 0), M);", {}, {5, 6, 7, 8}},
    {"mul(matrix, column vector) is M x v", "static const float4x4 M = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};", "return mul(M, float4(0, 1, 0, 0));", {}, {2, 6, 10, 14}},
    {"mul of matrices composes", "static const float2x2 A = {1, 2, 3, 4}; static const float2x2 B = {0, 1, 1, 0};", "float2x2 C = mul(A, B); return float4(C[0], C[1]);", {}, {2, 1, 4, 3}},
    {"mul(short vector, matrix) drops the matrix's last rows", "static const float4x4 M = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};",
     "return mul(float2(1, 2), M);", {}, {1 + 2 * 5, 2 + 2 * 6, 3 + 2 * 7, 4 + 2 * 8}},
    {"mul(matrix, short vector) drops the matrix's last columns", "static const float4x4 M = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};",
     "return mul(M, float2(1, 2));", {}, {1 + 2 * 2, 5 + 2 * 6, 9 + 2 * 10, 13 + 2 * 14}},
    {"mul(long vector, matrix) drops the vector's last components", "static const float2x2 A = {1, 2, 3, 4};",
     "return float4(mul(float4(1, 2, 7, 9), A), 0, 0);", {}, {1 + 2 * 3, 2 + 2 * 4, 0, 0}},
    {"mul of matrices with unequal inner sizes drops to the smaller",
     "static const float2x3 X = {1, 2, 3, 4, 5, 6}; static const float2x2 A = {1, 2, 3, 4};",
     "float2x2 C = mul(X, A); return float4(C[0], C[1]);", {}, {1 + 2 * 3, 2 + 2 * 4, 4 + 5 * 3, 4 * 2 + 5 * 4}},
    {"matrix row, element and swizzle", "static const float4x4 M = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};", "return float4(M[1].z, M._m12, M._34, M._11_44.y);", {}, {7, 7, 12, 16}},
    {"transpose", "static const float2x2 A = {1, 2, 3, 4};", "float2x2 T = transpose(A); return float4(T[0], T[1]);", {}, {1, 3, 2, 4}},
    {"dot, cross, length", "", "return float4(dot(a.xyz, a.xyz), cross(float3(1,0,0), float3(0,1,0)).z, length(float2(3, 4)), distance(float2(1,1), float2(4,5)));", {1, 2, 3, 0}, {14, 1, 5, 5}},
    {"normalize and reflect", "", "float2 n = normalize(float2(0, 2)); return float4(n, reflect(float2(1, -1), float2(0, 1)));", {}, {0, 1, 1, 1}},
    {"lerp, clamp, saturate, step", "", "return float4(lerp(2, 4, 0.25), clamp(5, 0, 3), saturate(-1), step(1, 2));", {}, {2.5, 3, 0, 1}},
    {"smoothstep", "", "return float4(smoothstep(0, 1, 0.5), smoothstep(0, 1, -1), smoothstep(0, 1, 2), 0);", {}, {0.5, 0, 1, 0}},
    {"min, max, abs, sign", "", "return float4(min(a.x, a.y), max(a.x, a.y), abs(a.z), sign(a.w));", {1, 2, -3, -4}, {1, 2, 3, -1}},
    {"floor, ceil, frac, fmod", "", "return float4(floor(-1.5), ceil(1.2), frac(2.75), fmod(7, 3));", {}, {-2, 2, 0.75, 1}},
    {"sqrt, rsqrt, pow, exp2", "", "return float4(sqrt(16), rsqrt(4), pow(2, 3), exp2(4));", {}, {4, 0.5, 8, 16}},
    {"log2, exp, log, trigonometry", "", "return float4(log2(8), log(exp(2)), cos(0) + sin(0), atan2(1, 1) * 4);", {}, {3, 2, 1, 3.14159274f}},
    {"any and all", "", "return float4(any(float3(0, 0, 1)), all(float3(1, 1, 0)), any(int2(0, 0)), all(bool2(true, true)));", {}, {1, 0, 0, 1}},
    // 2^31 and 2^32 - 1 as uint: unsigned to float rounds to nearest, 2^32 - 1 up to 2^32
    {"a uint past int's range converts to float as unsigned", "",
     "uint u = (uint)a.x * 2u; uint v = (uint)(int)a.y; return float4(u, v, (float)(v >> 1), 0);",
     {1073741824.0f, -1, 0, 0}, {2147483648.0f, 4294967296.0f, 2147483648.0f, 0}},
    {"int and uint arithmetic keeps integers", "", "uint u = 0xFFFFFFFF; int i = -7; return float4(u / 0x10000000, i >> 1, (i & 0xF), abs(i));", {}, {15, -4, 9, 7}},
    {"forward declaration", "float Later(float x);\nfloat Later(float x) { return x * 3; }", "return Later(a.x);", {2, 0, 0, 0}, {6, 6, 6, 6}},
};

class MachineCase : public ::testing::TestWithParam<Case> {};

TEST_P(MachineCase, ReturnsTheExpectedColour) {
  const Case& c = GetParam();
  fx::CompiledEffect e = MustCompile(PixelEffect(c.prelude, c.body));
  PixelRun run = RunPixel(e, {c.input, c.input});
  ASSERT_EQ(run.colours.size(), 2u);
  for (size_t lane = 0; lane < 2; ++lane)
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(run.colours[lane][i], c.expected[i], 1e-5) << c.what << ", component " << i;
}

INSTANTIATE_TEST_SUITE_P(Expressions, MachineCase, ::testing::ValuesIn(kCases));

// Lanes that take different paths: each lane's input x decides its result.
struct LaneCase {
  const char* what;
  const char* prelude;
  const char* body;
  float (*expected)(float x);
};

const LaneCase kLaneCases[] = {
    {"loop count differs per lane", "", "float s = 0; for (int i = 0; i < (int)a.x; i++) s += 1; return s;",
     [](float x) { return x; }},
    {"early return differs per lane", "float Pick(float x) { if (x > 2) return 10; return 20; }", "return Pick(a.x);",
     [](float x) { return x > 2 ? 10.0f : 20.0f; }},
    {"break differs per lane", "", "float s = 0; for (int i = 0; i < 10; i++) { if (i >= (int)a.x) break; s += 2; } return s;",
     [](float x) { return 2 * x; }},
    {"dynamic index reads per lane", "static const float k[4] = {10, 20, 30, 40};", "return k[(int)a.x % 4];",
     [](float x) { return 10.0f * float(int(x) % 4 + 1); }},
    {"dynamic index writes per lane", "", "float v[4] = {0, 0, 0, 0}; v[(int)a.x % 4] = 5; return v[0] + 2 * v[1] + 3 * v[2] + 4 * v[3];",
     [](float x) { return 5.0f * float(int(x) % 4 + 1); }},
    {"an inner else runs only on lanes the outer if let in", "",
     "float r = 0; if (a.x > 2) { if (a.x > 5) r = 1; else r = 2; } return r;",
     [](float x) { return x > 2 ? (x > 5 ? 1.0f : 2.0f) : 0.0f; }},
    {"nested if in a loop with continue", "", "float s = 0; for (int i = 0; i < 8; i++) { if (i < (int)a.x) { if (i % 2 == 1) continue; s += 1; } } return s;",
     [](float x) { return std::ceil(std::min(x, 8.0f) / 2); }},
};

class LaneCaseTest : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneCaseTest, EachLaneGetsItsOwnResult) {
  const LaneCase& c = GetParam();
  fx::CompiledEffect e = MustCompile(PixelEffect(c.prelude, c.body));
  std::vector<Vec4> inputs;
  for (int i = 0; i < sw::ShaderBatch::kLanes; ++i) inputs.push_back({float(i % 9), 0, 0, 0});
  PixelRun run = RunPixel(e, inputs);
  ASSERT_EQ(run.colours.size(), inputs.size());
  for (size_t l = 0; l < inputs.size(); ++l)
    EXPECT_FLOAT_EQ(run.colours[l][0], c.expected(inputs[l][0])) << c.what << ", lane " << l;
}

INSTANTIATE_TEST_SUITE_P(Divergence, LaneCaseTest, ::testing::ValuesIn(kLaneCases));

// What code generation leaves out: a value computed twice is computed once where the first
// result still holds on every way to the second, inputs nothing reads are not loaded (also
// in programs with jumps), and nothing is reused where the value may have changed. Each
// case counts one operation in the program and checks every lane against the arithmetic
// done here in the same order.
struct EconomyCase {
  const char* proves;
  const char* body;
  fx::Op op;
  int count;  // of op in the program
  float (*expected)(float x, float y);
};

const EconomyCase kEconomyCases[] = {
    {"a product written twice is computed once", "return a.x * a.y + a.x * a.y;", fx::Op::MulF, 1,
     [](float x, float y) { return x * y + x * y; }},
    {"a quotient before an if is reused after it",
     "float p = a.x / a.y; float s = p; if (a.x > 0) s += 1; return s + a.x / a.y;",
     fx::Op::DivF, 1,
     [](float x, float y) { return (x / y + (x > 0 ? 1.0f : 0.0f)) + x / y; }},
    {"a product before an if is computed again after it, which costs less than keeping it",
     "float p = a.x * a.y; float s = p; if (a.x > 0) s += 1; return s + a.x * a.y;",
     fx::Op::MulF, 2,
     [](float x, float y) { return (x * y + (x > 0 ? 1.0f : 0.0f)) + x * y; }},
    {"a quotient of a value the if may change is computed again after it",
     "float t = a.x; float s = t / a.y; if (a.y > 0) t = 2; return s + t / a.y;", fx::Op::DivF, 2,
     [](float x, float y) { return x / y + (y > 0 ? 2.0f : x) / y; }},
    {"a quotient computed only inside an if that no lane takes is computed again after it",
     "float s = 0; if (a.x > 100) s = a.x / a.y; return s + a.x / a.y;", fx::Op::DivF, 2,
     [](float x, float y) { return (x > 100 ? x / y : 0.0f) + x / y; }},
    {"each turn of a loop computes its quotients anew",
     "float z = a.y; float s = 0; for (int i = 0; i < 3; i++) { s += a.x / z; z = z / a.y; } return s;",
     fx::Op::DivF, 2,
     [](float x, float y) {
       float z = y, s = 0;
       for (int i = 0; i < 3; i++) {
         s += x / z;
         z = z / y;
       }
       return s;
     }},
    {"a loop reading one component loads only that one",
     "float s = 0; for (int i = 0; i < (int)a.y; i++) s += 1; return s;", fx::Op::LoadInput, 1,
     [](float, float y) { return float(std::max(0, int(y))); }},
};

class EconomyTest : public ::testing::TestWithParam<EconomyCase> {};

TEST_P(EconomyTest, LeavesOutWhatIsNotNeededAndKeepsEveryLanesResult) {
  const EconomyCase& c = GetParam();
  fx::CompiledEffect e = MustCompile(PixelEffect("", c.body));
  ASSERT_FALSE(e.techniques.empty());
  int count = 0;
  for (const fx::Instr& in : e.techniques[0].passes[0].pixel->code) count += in.op == c.op;
  EXPECT_EQ(count, c.count) << c.proves;
  std::vector<Vec4> inputs;
  for (int i = 0; i < sw::ShaderBatch::kLanes; ++i)
    inputs.push_back({float(i % 7) - 3, float(i % 5) - 1.5f, 0, 0});
  PixelRun run = RunPixel(e, inputs);
  ASSERT_EQ(run.colours.size(), inputs.size());
  for (size_t l = 0; l < inputs.size(); ++l)
    EXPECT_EQ(run.colours[l][0], c.expected(inputs[l][0], inputs[l][1])) << c.proves << ", lane " << l;
}

INSTANTIATE_TEST_SUITE_P(Generation, EconomyTest, ::testing::ValuesIn(kEconomyCases));

TEST(Discard, DiscardAndClipMarkOnlyTheirLanes) {
  const char* bodies[] = {"if (a.x > 2) discard; return a;", "clip(2 - a.x); return a;",
                          "float4 r = a; if (a.x > 2) { clip(-1); r = 0; } return r;",
                          // any component below zero discards; zero does not
                          "clip(float3(1, 2 - a.x, 0)); return a;",
                          // a later discard keeps the lanes an earlier one discarded
                          "if (a.x == 3) discard; if (a.x == 5) discard; return a;"};
  for (const char* body : bodies) {
    fx::CompiledEffect e = MustCompile(PixelEffect("", body));
    const auto& ps = *e.techniques[0].passes[0].pixel;
    EXPECT_TRUE(ps.usesDiscard) << body;
    PixelRun run = RunPixel(e, {{1, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0}, {5, 0, 0, 0}});
    EXPECT_EQ(run.discarded, (std::vector<bool>{false, true, false, true})) << body;
    EXPECT_EQ(run.colours[0][0], 1.0f) << body;
  }
}

TEST(Signatures, EntryParametersAndStructMembersBecomeSignatures) {
  fx::CompiledEffect e = MustCompile(R"(
    struct VIn { float3 pos : POSITION; float4 colour : color0; };
    struct VOut { float4 pos : SV_POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD3; };
    VOut VS(VIn v, uint id : SV_VertexID_unused) { VOut o; o.pos = float4(v.pos, 1); o.colour = v.colour; o.uv = 0; return o; }
    float4 PS(float4 c : COLOR0, float4 p : SV_Position) : SV_Target { return c; }
    technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } })");
  ASSERT_EQ(e.techniques.size(), 1u);
  const auto& vs = *e.techniques[0].passes[0].vertex;
  ASSERT_EQ(vs.inputs.size(), 3u);
  EXPECT_EQ(vs.inputs[0].semanticName, "POSITION");
  EXPECT_EQ(vs.inputs[0].components, 3u);
  EXPECT_EQ(vs.inputs[1].semanticName, "color");
  EXPECT_EQ(vs.inputs[1].reg, 1u);
  EXPECT_EQ(vs.inputs[2].type, sw::ComponentType::Uint);
  ASSERT_EQ(vs.outputs.size(), 3u);
  EXPECT_EQ(vs.outputs[0].systemValue, sw::SystemValue::Position);
  EXPECT_EQ(vs.outputs[2].semanticName, "TEXCOORD");
  EXPECT_EQ(vs.outputs[2].semanticIndex, 3u);
  const auto& ps = *e.techniques[0].passes[0].pixel;
  EXPECT_EQ(ps.inputs[1].systemValue, sw::SystemValue::Position);
  EXPECT_EQ(ps.outputs[0].systemValue, sw::SystemValue::Target);
  // The older names: POSITION out of a vertex shader is its position, COLOR out of a pixel
  // shader its target.
  fx::CompiledEffect older = MustCompile(
      "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
      "float4 PS() : COLOR { return 1; }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }");
  ASSERT_EQ(older.techniques.size(), 1u);
  EXPECT_EQ(older.techniques[0].passes[0].vertex->outputs[0].systemValue, sw::SystemValue::Position);
  EXPECT_EQ(older.techniques[0].passes[0].pixel->outputs[0].systemValue, sw::SystemValue::Target);
}

}  // namespace
}  // namespace fxtest
