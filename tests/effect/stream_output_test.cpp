// ConstructGSWithSO: geometry shaders made from an effect's geometry or vertex shaders that
// stream their primitives out, inline in a pass or as GeometryShader variables. What a draw
// writes is read back and compared with the values computed here from the triangle's
// vertices and the declaration; a declaration's errors fail the effect with the place of its
// string.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "effect_draw_fixture.h"
#include "effect_fixture.h"
#include "textures.h"

namespace fxtest {
namespace {

constexpr float kUnwritten = 99.0f;

// The vertex shader puts the triangle's positions in SV_Position (w = 1) and twice their x, y
// in TEXCOORD0; the geometry shader appends the triangle with TEXCOORD0 = (i, 7) for its
// vertex i.
const char* kShaders = R"(
  struct V { float4 pos : SV_Position; float2 tex : TEXCOORD0; };
  V VS(float3 p : POSITION) { V v; v.pos = float4(p, 1); v.tex = p.xy * 2; return v; }
  [maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {
    for (int i = 0; i < 3; ++i) { V o = v[i]; o.tex = float2(i, 7); s.Append(o); } }
  float4 PS(V v) : SV_Target { return float4(1, 0, 0, 1); }
)";

std::string Effect(const std::string& globals, const std::string& gs) {
  return std::string(kShaders) + globals +
         "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
         " SetGeometryShader(" + gs + "); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
}

// The triangle BindTriangle binds.
const float kTriangle[3][3] = {{0, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};

// A vertex's values by output: "pos" or "tex", as the shader named wrote them.
float Value(bool geometry, int vertex, const char* output, int component) {
  if (std::strcmp(output, "pos") == 0) return component < 3 ? kTriangle[vertex][component] : 1.0f;
  if (geometry) return component == 0 ? float(vertex) : 7.0f;
  return kTriangle[vertex][component] * 2;
}

// One piece of a written vertex: output (null for a gap) components from start.
struct Piece {
  const char* output;
  int start, count;
};

struct Case {
  const char* proves;
  std::string source;
  bool geometry;  // the geometry shader's values, or the vertex shader's
  std::vector<Piece> vertex;
};

class StreamOutputEffectTest : public EffectDeviceTest {};

TEST_F(StreamOutputEffectTest, WritesWhatTheDeclarationNames) {
  const Case cases[] = {
      {"a geometry shader in the pass, position and texture coordinates",
       Effect("", "ConstructGSWithSO(CompileShader(gs_4_0, GS()), \"SV_Position.xyz; TEXCOORD0.xy\")"),
       true, {{"pos", 0, 3}, {"tex", 0, 2}}},
      {"a vertex shader's outputs streamed as the triangle, one component each",
       Effect("", "ConstructGSWithSO(CompileShader(vs_4_0, VS()), \"TEXCOORD.y; SV_Position.x\")"),
       false, {{"tex", 1, 1}, {"pos", 0, 1}}},
      {"a GeometryShader variable; $SKIP leaves a gap and slot 0 may be named",
       Effect("GeometryShader g = ConstructGSWithSO(CompileShader(gs_4_0, GS()),"
              " \" $SKIP.xy ; 0:sv_position.w ; texcoord0 \");\n", "g"),
       true, {{nullptr, 0, 2}, {"pos", 3, 1}, {"tex", 0, 2}}},
      {"a VertexShader variable streamed through a GeometryShader variable",
       Effect("VertexShader vs = CompileShader(vs_4_0, VS());\n"
              "GeometryShader g = ConstructGSWithSO(vs, \"SV_Position.yz\");\n", "g"),
       false, {{"pos", 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    if (effect_) effect_->Release();
    effect_ = nullptr;
    std::string errors;
    ASSERT_EQ(Compile(c.source, &errors), S_OK) << errors;
    BindTriangle();
    int floats = 0;
    for (const Piece& p : c.vertex) floats += p.count;
    std::vector<float> expected(size_t(floats) * 3 + 4, kUnwritten);
    for (int v = 0, at = 0; v < 3; ++v)
      for (const Piece& p : c.vertex)
        for (int k = 0; k < p.count; ++k, ++at)
          if (p.output) expected[size_t(at)] = Value(c.geometry, v, p.output, p.start + k);
    D3D10_BUFFER_DESC d = {UINT(expected.size() * 4), D3D10_USAGE_DEFAULT, D3D10_BIND_STREAM_OUTPUT, 0, 0};
    std::vector<float> fill(expected.size(), kUnwritten);
    D3D10_SUBRESOURCE_DATA init = {fill.data(), 0, 0};
    ID3D10Buffer* target = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&d, &init, &target), S_OK);
    Keep(target);
    const UINT offset = 0;
    device_->SOSetTargets(1, &target, &offset);
    ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0), S_OK);
    device_->Draw(3, 0);
    device_->SOSetTargets(0, nullptr, nullptr);
    std::vector<std::byte> bytes;
    ASSERT_TRUE(testsupport::ReadBuffer(device_, target, &bytes));
    std::vector<float> got(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    EXPECT_EQ(got, expected);
  }
}

// The shader's description gives its declaration as written.
TEST_F(StreamOutputEffectTest, DescribesTheDeclaration) {
  std::string errors;
  ASSERT_EQ(Compile(Effect("GeometryShader g = ConstructGSWithSO(CompileShader(gs_4_0, GS()),"
                           " \"TEXCOORD0.x\");\n", "g"),
                    &errors),
            S_OK)
      << errors;
  D3D10_EFFECT_SHADER_DESC d;
  ASSERT_EQ(effect_->GetVariableByName("g")->AsShader()->GetShaderDesc(0, &d), S_OK);
  ASSERT_NE(d.SODecl, nullptr);
  EXPECT_STREQ(d.SODecl, "TEXCOORD0.x");
}

struct ErrorCase {
  const char* proves;
  std::string gs;         // the pass's geometry shader, or a global's when global is set
  std::string global;
  std::string message;
};

// The line and column of byte at of source.
std::pair<int, int> PlaceOf(const std::string& source, size_t at) {
  const size_t lineStart = source.rfind('\n', at);
  const int line = 1 + int(std::count(source.begin(), source.begin() + long(at), '\n'));
  return {line, int(at - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1};
}

TEST(StreamOutputDeclarations, AreCheckedAgainstTheShadersOutputs) {
  const std::string gs = "ConstructGSWithSO(CompileShader(gs_4_0, GS()), ";
  const std::string prefix = "stream output declaration ";
  // Sixteen whole positions fill one buffer's 64 components; one more component is too many.
  std::string full;
  for (int i = 0; i < 16; ++i) full += "SV_Position;";
  const std::string over = full + "TEXCOORD0.x";
  std::string many;  // 65 entries of one component each
  for (int i = 0; i < 65; ++i) many += "SV_Position.x;";
  const ErrorCase cases[] = {
      {"65 components in one buffer", gs + "\"" + over + "\")", "",
       prefix + "\"" + over + "\": it writes 65 components; one buffer takes at most 64"},
      {"an output the shader lacks", gs + "\"NORMAL.xyz\")", "",
       prefix + "\"NORMAL.xyz\": 'NORMAL' is not an output of geometry shader 'GS'"},
      {"an index the shader lacks", gs + "\"TEXCOORD1\")", "",
       prefix + "\"TEXCOORD1\": 'TEXCOORD1' is not an output of geometry shader 'GS'"},
      {"components past the output's", gs + "\"TEXCOORD0.xyz\")", "",
       prefix + "\"TEXCOORD0.xyz\": 'TEXCOORD0.xyz' names components past the 2 the output has"},
      {"components from a start past the output's", gs + "\"TEXCOORD0.yz\")", "",
       prefix + "\"TEXCOORD0.yz\": 'TEXCOORD0.yz' names components past the 2 the output has"},
      {"65 entries", gs + "\"" + many + "\")", "", prefix + "\"" + many + "\": more than 64 entries"},
      {"two entries in a slot of several, the last entry in slot 0", gs + "\"1:TEXCOORD0.x; 1:TEXCOORD0.y; 0:SV_Position\")", "",
       prefix + "\"1:TEXCOORD0.x; 1:TEXCOORD0.y; 0:SV_Position\": with more than one output "
                "slot, each slot takes one entry"},
      {"a mask with a hole", gs + "\"SV_Position.xz\")", "",
       prefix + "\"SV_Position.xz\": '.xz' in 'SV_Position.xz' is not a mask such as .xyz"},
      {"slot 4", gs + "\"4:SV_Position\")", "",
       prefix + "\"4:SV_Position\": the output slot of '4:SV_Position' must be 0 to 3"},
      {"two entries in a slot of several", gs + "\"0:SV_Position; 1:TEXCOORD0.x; 1:TEXCOORD0.y\")", "",
       prefix + "\"0:SV_Position; 1:TEXCOORD0.x; 1:TEXCOORD0.y\": with more than one output "
                "slot, each slot takes one entry"},
      {"$SKIP with several slots", gs + "\"0:$SKIP; 1:TEXCOORD0\")", "",
       prefix + "\"0:$SKIP; 1:TEXCOORD0\": $SKIP needs every entry in output slot 0"},
      {"an empty entry", gs + "\"SV_Position;;TEXCOORD0\")", "",
       prefix + "\"SV_Position;;TEXCOORD0\": an empty entry before ';'"},
      {"not a semantic", gs + "\"SV_Position; 3D\")", "",
       prefix + "\"SV_Position; 3D\": '3D' is not a semantic with an optional index and mask"},
      {"a vertex shader's outputs", "ConstructGSWithSO(CompileShader(vs_4_0, VS()), \"COLOR\")", "",
       prefix + "\"COLOR\": 'COLOR' is not an output of vertex shader 'VS'"},
  };
  for (const ErrorCase& c : cases) {
    const std::string source = Effect(c.global, c.gs);
    fx::Diagnostic error = MustFail(source);
    EXPECT_EQ(error.message, c.message) << c.proves;
    const size_t string = source.find(c.gs) + c.gs.find('"');
    EXPECT_EQ(std::make_pair(error.line, error.column), PlaceOf(source, string)) << c.proves;
  }
  MustCompile(Effect("", gs + "\"" + full + "\")"));
  // Masks may name colour components: r, g, b, a are x, y, z, w.
  fx::CompiledEffect colours = MustCompile(Effect("", gs + "\"SV_Position.gba; TEXCOORD0.r\")"));
  ASSERT_EQ(colours.streamOutputs.size(), 1u);
  const fx::StreamOutDecl& decl = colours.streamOutputs.begin()->second;
  ASSERT_EQ(decl.entries.size(), 2u);
  EXPECT_EQ(std::make_pair(decl.entries[0].start, decl.entries[0].count), std::make_pair(1u, 3u));
  EXPECT_EQ(std::make_pair(decl.entries[1].start, decl.entries[1].count), std::make_pair(0u, 1u));
}

TEST(StreamOutputDeclarations, BelongToGeometryShadersOfAShader) {
  const ErrorCase cases[] = {
      {"NULL streams nothing", "ConstructGSWithSO(NULL, \"SV_Position\")", "",
       "ConstructGSWithSO needs a vertex or geometry shader, found NULL"},
      {"a VertexShader variable cannot hold it", "NULL",
       "VertexShader v = ConstructGSWithSO(CompileShader(vs_4_0, VS()), \"SV_Position\");\n",
       "ConstructGSWithSO makes a GeometryShader, not a VertexShader"},
      {"a pixel shader variable is no source", "ConstructGSWithSO(p, \"SV_Target\")",
       "PixelShader p = CompileShader(ps_4_0, PS());\n",
       "'p' is a PixelShader variable, not a GeometryShader"},
      {"fx_4_0 has one stream", "ConstructGSWithSO(CompileShader(gs_4_0, GS()), \"SV_Position\", \"\")",
       "", "ConstructGSWithSO takes one stream output declaration: gs_4_0 has one stream"},
  };
  for (const ErrorCase& c : cases)
    EXPECT_EQ(MustFail(Effect(c.global, c.gs)).message, c.message) << c.proves;
}

}  // namespace
}  // namespace fxtest
