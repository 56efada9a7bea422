// Clip and cull distances: SV_ClipDistance and SV_CullDistance written by the vertex shader,
// or by the geometry shader when one is bound, drawn on the device and checked pixel by pixel
// against pictures computed here from the rules (a pixel is drawn only where every clip
// distance, interpolated to its centre, is >= 0; a primitive is dropped whole when one cull
// distance is < 0 at all its vertices), then the compiler's rules for them with their messages.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "effect_draw_fixture.h"
#include "effect_fixture.h"
#include "raster_rules.h"

namespace fxtest {
namespace {

// The vertex shader places vertex i at kPlaces[i], in pixels of the 64 x 48 target: 0-2 a
// triangle in the middle, 3-5 and 6-8 kLeft and kRight, 9-10 a row through pixel centres,
// 11-14 four pixel centres. The output struct V has the position and `members`; body sets
// them from the clip-space position p and the vertex's place in its triangle, k.
std::string PlacingVS(const std::string& members, const std::string& body) {
  return "struct V { float4 pos : SV_Position; " + members + " };\n" + R"(
    static const float2 kPlaces[15] = {
        float2(8, 6), float2(56, 6), float2(8, 42),
        float2(0, 0), float2(32, 0), float2(0, 48),
        float2(32, 0), float2(64, 0), float2(32, 48),
        float2(4.5, 20.5), float2(60.5, 20.5),
        float2(12.5, 10.5), float2(40.5, 30.5), float2(20.5, 30.5), float2(50.5, 10.5) };
    V VS(uint id : SV_VertexID) {
      float2 place = kPlaces[id];
      float4 p = float4(place.x / 32 - 1, 1 - place.y / 24, 0.5, 1);
      uint k = id % 3;
      V v; v.pos = p;
      )" + body + R"(
      return v;
    }
  )";
}

const char* kRedPS = "float4 PS() : SV_Target { return float4(1, 0, 0, 1); }\n";

std::string Effect(const std::string& shaders, const char* gs = "NULL") {
  return shaders +
         "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
         " SetGeometryShader(" + gs + "); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
}

// The middle triangle: (8, 6), (56, 6), (8, 42), clockwise.
constexpr std::array<Ndc, 3> kMiddle = {{{-0.75, 0.75}, {0.75, 0.75}, {-0.75, -0.75}}};

// Pixel (x, y)'s centre in normalised device coordinates.
Ndc Centre(int x, int y) { return {(x + 0.5) / 32 - 1, 1 - (y + 0.5) / 24}; }

// The planes of the cases, as functions of the position (w = 1). Neither passes within a
// thirtieth of a pixel of a pixel centre (3x - 2y - 57.1 and 2y - 33.6 in pixels), so the
// snapping of the cut vertices cannot move a centre across them.
const char* kSlant = "p.x + 0.5 * p.y - 0.1";
const char* kLow = "0.3 - p.y";
double Slant(const Ndc& c) { return c[0] + 0.5 * c[1] - 0.1; }
double Low(const Ndc& c) { return 0.3 - c[1]; }

uint32_t MiddleCutBySlant(int x, int y) {
  return Covers(kMiddle, x, y) && Slant(Centre(x, y)) >= 0 ? kRed : kWhite;
}
uint32_t MiddleCutByBoth(int x, int y) {
  const Ndc c = Centre(x, y);
  return Covers(kMiddle, x, y) && Slant(c) >= 0 && Low(c) >= 0 ? kRed : kWhite;
}

struct ClipCase {
  const char* proves;
  std::string source;
  D3D10_PRIMITIVE_TOPOLOGY topology;
  std::vector<DrawCall> draws;
  std::function<uint32_t(int x, int y)> expected;
  int tolerance = 0;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.proves; }

const auto kTriangles = D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

// A geometry shader appending its triangle, writing the slant plane's distance.
const char* kClippingGS = R"(
  struct G { float4 pos : SV_Position; float d : SV_ClipDistance0; };
  [maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<G> s) {
    for (int i = 0; i < 3; ++i) {
      float4 p = v[i].pos;
      G g; g.pos = p; g.d = p.x + 0.5 * p.y - 0.1; s.Append(g);
    }
  }
)";

std::vector<ClipCase> Cases() {
  const std::string slant = std::string("v.d = ") + kSlant + ";";
  return {
      {"a clip plane across the triangle: pixels whose centre has a distance below 0 are not "
       "drawn",
       Effect(PlacingVS("float d : SV_ClipDistance0;", slant) + kRedPS), kTriangles, {{3, 0}},
       MiddleCutBySlant},
      {"two planes in the components of one float2",
       Effect(PlacingVS("float2 d : SV_ClipDistance0;",
                        std::string("v.d = float2(") + kSlant + ", " + kLow + ");") + kRedPS),
       kTriangles, {{3, 0}}, MiddleCutByBoth},
      {"two planes in SV_ClipDistance0 and SV_ClipDistance1",
       Effect(PlacingVS("float a : SV_ClipDistance0; float b : SV_ClipDistance1;",
                        std::string("v.a = ") + kLow + "; v.b = " + kSlant + ";") + kRedPS),
       kTriangles, {{3, 0}}, MiddleCutByBoth},
      {"eight components, four clip and four cull, are the most a signature has",
       Effect(PlacingVS("float4 c : SV_ClipDistance0; float4 u : SV_CullDistance0;",
                        std::string("v.c = float4(1, ") + kSlant + ", 1, 0); v.u = 1;") + kRedPS),
       kTriangles, {{3, 0}}, MiddleCutBySlant},
      {"distances are interpolated in clip space: with w of 1, 2 and 4 at the corners the "
       "plane x = 0.1 w still cuts at x / w = 0.1",
       Effect(PlacingVS("float d : SV_ClipDistance0;",
                        "v.pos *= k == 0 ? 1.0 : k == 1 ? 2.0 : 4.0; v.d = v.pos.x - 0.1 * v.pos.w;") +
              kRedPS),
       kTriangles, {{3, 0}},
       [](int x, int y) {
         return Covers(kMiddle, x, y) && Centre(x, y)[0] >= 0.1 ? kRed : kWhite;
       }},
      {"a cull distance below 0 at every vertex drops the right triangle; the left one, below "
       "0 at one vertex only, is drawn whole",
       Effect(PlacingVS("float d : SV_CullDistance0;", "v.d = -p.x - 0.5;") + kRedPS),
       kTriangles, {{6, 3}}, [](int x, int y) { return Covers(kLeft, x, y) ? kRed : kWhite; }},
      {"cull components each below 0 at some vertices, neither at all: both drawn whole",
       Effect(PlacingVS("float2 d : SV_CullDistance1;",
                        "v.d = k == 0 ? float2(-1, 1) : float2(1, -1);") + kRedPS),
       kTriangles, {{6, 3}},
       [](int x, int y) { return Covers(kLeft, x, y) || Covers(kRight, x, y) ? kRed : kWhite; }},
      {"a cull distance below 0 at two vertices of three: drawn whole",
       Effect(PlacingVS("float d : SV_CullDistance0;", "v.d = k == 2 ? 1.0 : -1.0;") + kRedPS),
       kTriangles, {{6, 3}},
       [](int x, int y) { return Covers(kLeft, x, y) || Covers(kRight, x, y) ? kRed : kWhite; }},
      {"a geometry shader's clip distance clips what it appends",
       Effect(PlacingVS("", "") + kClippingGS + kRedPS, "CompileShader(gs_4_0, GS())"),
       kTriangles, {{3, 0}}, MiddleCutBySlant},
      {"with a geometry shader bound, the vertex shader's clip distance clips nothing",
       Effect(PlacingVS("float d : SV_ClipDistance0;", "v.d = -1;") +
                  "struct P { float4 pos : SV_Position; };\n"
                  "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<P> s) {"
                  " for (int i = 0; i < 3; ++i) { P o; o.pos = v[i].pos; s.Append(o); } }\n" +
                  kRedPS,
              "CompileShader(gs_4_0, GS())"),
       kTriangles, {{3, 0}}, [](int x, int y) { return Covers(kMiddle, x, y) ? kRed : kWhite; }},
      {"the pixel shader reads the clip distance interpolated to the pixel centre",
       Effect(PlacingVS("float d : SV_ClipDistance0;",
                        "v.pos = float4(k == 1 ? 3.0 : -1.0, k == 2 ? -3.0 : 1.0, 0.5, 1);"
                        " v.d = 0.5 * v.pos.x + 0.5;") +
              "float4 PS(float d : SV_ClipDistance0) : SV_Target { return float4(d, 0, 0, 1); }\n"),
       kTriangles, {{3, 0}},
       [](int x, int y) { return Pack(float(0.5 * Centre(x, y)[0] + 0.5), 0, 0, 1); }, 1},
      {"a line cut by a plane at x = 30.25 starts inside pixel 30's diamond and leaves it",
       Effect(PlacingVS("float d : SV_ClipDistance0;", "v.d = p.x - (30.25 / 32 - 1);") + kRedPS),
       D3D10_PRIMITIVE_TOPOLOGY_LINELIST, {{2, 9}},
       [](int x, int y) { return y == 20 && x >= 30 && x <= 59 ? kRed : kWhite; }},
      {"a point with a distance below 0 is discarded",
       Effect(PlacingVS("float d : SV_ClipDistance0;", "v.d = p.x;") + kRedPS),
       D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, {{4, 11}},
       [](int x, int y) { return (x == 40 && y == 30) || (x == 50 && y == 10) ? kRed : kWhite; }},
      {"a point with a cull distance below 0 is dropped",
       Effect(PlacingVS("float d : SV_CullDistance0;", "v.d = -p.x;") + kRedPS),
       D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, {{4, 11}},
       [](int x, int y) { return (x == 12 && y == 10) || (x == 20 && y == 30) ? kRed : kWhite; }},
  };
}

class ClipDistanceDrawTest : public EffectDeviceTest,
                             public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipDistanceDrawTest, DrawsThePictureTheRulesGive) {
  const auto& c = GetParam();
  DrawAndExpect(c.source, c.topology, c.draws, c.expected, c.tolerance, c.proves);
}

INSTANTIATE_TEST_SUITE_P(Distances, ClipDistanceDrawTest, ::testing::ValuesIn(Cases()));

// Reflection names the system value of each distance, in the stage that writes it and the
// one that reads it.
TEST_F(EffectDeviceTest, ReflectionNamesClipAndCullDistances) {
  std::string errors;
  ASSERT_EQ(Compile(PlacingVS("float c : SV_ClipDistance0; float2 u : SV_CullDistance1;",
                              "v.c = 1; v.u = 1;") +
                        "float4 PS(float c : SV_ClipDistance0) : SV_Target { return c; }\n"
                        "VertexShader Vs = CompileShader(vs_4_0, VS());\n"
                        "PixelShader Ps = CompileShader(ps_4_0, PS());\n"
                        "technique10 T { pass P { SetVertexShader(Vs); SetPixelShader(Ps); } }\n",
                    &errors),
            S_OK)
      << errors;
  constexpr auto F = D3D10_REGISTER_COMPONENT_FLOAT32;
  const SignatureRow rows[] = {
      {"Vs", false, 1, "SV_ClipDistance", 0, 1, D3D10_NAME_CLIP_DISTANCE, F, 0x1, 0},
      {"Vs", false, 2, "SV_CullDistance", 1, 2, D3D10_NAME_CULL_DISTANCE, F, 0x3, 0},
      {"Ps", true, 0, "SV_ClipDistance", 0, 0, D3D10_NAME_CLIP_DISTANCE, F, 0x1, 0x1},
  };
  for (const SignatureRow& r : rows) ExpectSignatureElement(r);
}

// The compiler's rules: floats, semantic indices 0 and 1, at most eight components of clip
// and cull distances together, written by the vertex and geometry shaders and never read by
// the vertex shader. Each message names the semantic at the entry's line.
TEST(ClipDistanceRules, BrokenDeclarationsAreRefusedByName) {
  const std::string ps = "float4 PS() : SV_Target { return 1; }\n";
  const std::string pass =
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
      " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
  const struct {
    const char* declaration;  // the members of the vertex shader's output
    const char* message;
  } cases[] = {
      {"float4 a : SV_ClipDistance0; float4 b : SV_ClipDistance1; float c : SV_CullDistance0;",
       "vertex shader 'VS': 'SV_CullDistance0' takes the clip and cull distances to 9 "
       "components; at most 8"},
      {"float3 a : SV_CullDistance0; float3 b : SV_ClipDistance0; float3 c : SV_ClipDistance1;",
       "vertex shader 'VS': 'SV_ClipDistance1' takes the clip and cull distances to 9 "
       "components; at most 8"},
      {"float a : SV_ClipDistance2;",
       "vertex shader 'VS': 'SV_ClipDistance2' has no register: clip and cull distances take "
       "semantic indices 0 and 1"},
      {"uint2 a : SV_ClipDistance0;",
       "vertex shader 'VS': 'SV_ClipDistance0' must be a float, float2, float3 or float4, not uint2"},
      {"int a : SV_CullDistance0;",
       "vertex shader 'VS': 'SV_CullDistance0' must be a float, float2, float3 or float4, not int"},
  };
  for (const auto& c : cases) {
    const std::string vs = std::string("struct V { float4 p : SV_Position; ") + c.declaration +
                           " };\nV VS(float3 p : POSITION) { V v = (V)0; v.p = float4(p, 1);"
                           " return v; }\n";
    fx::Diagnostic error = MustFail(vs + ps + pass);
    EXPECT_EQ(error.message, c.message) << c.declaration;
    EXPECT_EQ(error.line, 2) << c.declaration;
  }
  const struct {
    const char* source;
    const char* message;
  } stages[] = {
      {"float4 VS(float d : SV_ClipDistance0) : SV_Position { return d; }\n",
       "vertex shader 'VS': 'SV_ClipDistance0' is not a vertex shader input"},
      {"float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
       "float4 PS(float4 p : SV_Position, out float d : SV_ClipDistance0) : SV_Target {"
       " d = 1; return 1; }\n",
       "pixel shader 'PS': output semantic 'SV_ClipDistance0' is not supported; use SV_Target "
       "or SV_Depth"},
  };
  for (const auto& s : stages) {
    const std::string source =
        std::string(s.source) + (std::string(s.source).find("PS(") == std::string::npos ? ps : "") + pass;
    fx::Diagnostic error = MustFail(source);
    EXPECT_EQ(error.message, s.message) << s.source;
  }
}

}  // namespace
}  // namespace fxtest
