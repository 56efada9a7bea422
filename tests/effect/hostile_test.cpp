// Hostile files: each ends in an error with a message, never a crash, a hang or memory
// exhaustion; programs that loop forever at run time still return.
#include <random>

#include "effect_fixture.h"

namespace fxtest {
namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string WithVS(const std::string& body) {
  return "float4 VS(float3 p : POSITION) : SV_Position {\n" + body +
         "\n}\ntechnique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n";
}

// f_k(x) = f_{k-1}(x) + f_{k-1}(x): inlining doubles the code at every level.
std::string InlineBomb(int levels) {
  std::string s = "float f0(float x) { return x * 2; }\n";
  for (int k = 1; k <= levels; ++k)
    s += "float f" + std::to_string(k) + "(float x) { return f" + std::to_string(k - 1) +
         "(x) + f" + std::to_string(k - 1) + "(x); }\n";
  return s + WithVS("  return float4(p, f" + std::to_string(levels) + "(1));");
}

std::string MacroBomb(int levels) {
  std::string s = "#define M0 1\n";
  for (int k = 1; k <= levels; ++k)
    s += "#define M" + std::to_string(k) + " M" + std::to_string(k - 1) + " + M" +
         std::to_string(k - 1) + "\n";
  return s + WithVS("  return float4(p, M" + std::to_string(levels) + ");");
}

std::string ManyPasses(int n) {
  std::string s = "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\ntechnique10 T {\n";
  for (int i = 0; i < n; ++i)
    s += "pass P" + std::to_string(i) + " { SetVertexShader(CompileShader(vs_4_0, VS())); }\n";
  return s + "}\n";
}

struct HostileCase {
  const char* what;
  std::string source;
  const char* message;  // the whole message
};

std::vector<HostileCase> Cases() {
  const char* deep = "nesting deeper than 200 levels";
  return {
      {"deep parentheses", WithVS("  return float4(p, " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ");"), deep},
      {"deep braces", WithVS(Repeat("{", 100000) + Repeat("}", 100000) + " return float4(p, 1);"), deep},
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
      {"huge array", "float a[100000000];", "the size of array 'a' (100000000) exceeds the limit of 65536"},
      {"negative array", "float a[-3];", "the size of array 'a' must be positive, found -3"},
      {"array size overflowing the component limit", "float4x4 a[65536];", "'a' is too large (more than 65536 components)"},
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
      {"exponential inlining", InlineBomb(30), "shader 'VS' is too long (more than 65536 instructions)"},
      {"exponential macro expansion", MacroBomb(40), "macro expansion produces too many tokens"},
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

TEST(HostileFiles, ProgramsThatNeverEndStillReturn) {
  const char* bodies[] = {
      "float s = 0; for (int i = 0; i >= 0; i += 0) s += 1; return s;",
      "float s = 0; while (a.x > -1) { s += 1; } return s;",
      "float s = 0; do { s += 1; if (a.y > 5) break; } while (a.x == a.x); return s;",
  };
  for (const char* body : bodies) {
    fx::CompiledEffect e = MustCompile(PixelEffect("", body));
    // Two batches: the first exhausts the loop budget, the second runs under the smaller
    // budget of a program that has overrun once. Both must come back.
    for (int run = 0; run < 2; ++run) {
      PixelRun r = RunPixel(e, std::vector<Vec4>(64, Vec4{0, 0, 0, 0}));
      ASSERT_EQ(r.colours.size(), 64u) << body;
    }
  }
}

}  // namespace
}  // namespace fxtest
