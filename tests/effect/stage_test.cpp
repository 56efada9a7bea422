// What an effect file reaches in the pipeline's stages beyond the demos' own effect: the
// values the pipeline generates (SV_VertexID, SV_PrimitiveID, SV_IsFrontFace, SV_Position in
// the pixel stage). Each case draws on the device and is checked pixel by pixel against a
// picture computed here from the platform's rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect_draw_fixture.h"
#include "effect_fixture.h"
#include "raster_rules.h"

namespace fxtest {
namespace {

// The id-driven vertex shaders below place kLeft and kRight. Vertex i is corner i % 3 of triangle i / 3; Mirror swaps corners 1 and 2 of triangle 1, so
// that it winds the other way.
std::string IdPlacedVS(bool mirror) {
  return std::string(R"(
    float4 VS(uint id : SV_VertexID) : SV_Position {
      uint t = id / 3, k = id % 3;)") +
         (mirror ? "\n      if (t == 1 && k != 0) k = 3 - k;" : "") + R"(
      float x = t + (k == 1 ? 0.0 : -1.0);
      float y = k == 2 ? -1.0 : 1.0;
      return float4(x, y, 0.5, 1);
    }
  )";
}

std::string Effect(const std::string& shaders, const std::string& passState = "") {
  return shaders +
         "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
         " SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_4_0, PS()));" +
         passState + " } }\n";
}

struct StageCase {
  const char* proves;
  std::string source;
  std::vector<DrawCall> draws;
  std::function<uint32_t(int x, int y)> expected;
  int tolerance = 0;  // in each channel: float interpolation may round the last unit either way
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.proves; }

const char* kRedPS = "float4 PS() : SV_Target { return float4(1, 0, 0, 1); }\n";

std::vector<StageCase> Cases() {
  return {
      {"SV_VertexID numbers the draw's vertices, no layout bound",
       Effect(IdPlacedVS(false) + kRedPS), {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) || Covers(kRight, x, y) ? kRed : kWhite; }},
      {"SV_VertexID starts at StartVertexLocation",
       Effect(IdPlacedVS(false) + kRedPS), {{3, 3}},
       [](int x, int y) { return Covers(kRight, x, y) ? kRed : kWhite; }},
      {"SV_PrimitiveID counts the draw's triangles from 0",
       Effect(IdPlacedVS(false) +
              "float4 PS(uint id : SV_PrimitiveID) : SV_Target { return float4(1.0 - id, id, 0, 1); }\n"),
       {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kRed : Covers(kRight, x, y) ? kGreen : kWhite; }},
      {"SV_PrimitiveID starts at 0 in every draw, wherever its vertices start",
       Effect(IdPlacedVS(false) +
              "float4 PS(uint id : SV_PrimitiveID) : SV_Target { return float4(1.0 - id, id, 0, 1); }\n"),
       {{3, 3}},
       [](int x, int y) { return Covers(kRight, x, y) ? kRed : kWhite; }},
      {"SV_IsFrontFace is true for clockwise triangles",
       Effect("RasterizerState NoCull { CullMode = NONE; };\n" + IdPlacedVS(true) +
                  "float4 PS(bool front : SV_IsFrontFace) : SV_Target {"
                  " return front ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }\n",
              " SetRasterizerState(NoCull);"),
       {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kRed : Covers(kRight, x, y) ? kBlue : kWhite; }},
      {"SV_IsFrontFace follows FrontCounterClockwise",
       Effect("RasterizerState Ccw { CullMode = NONE; FrontCounterClockwise = TRUE; };\n" +
                  IdPlacedVS(true) +
                  "float4 PS(bool front : SV_IsFrontFace) : SV_Target {"
                  " return front ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }\n",
              " SetRasterizerState(Ccw);"),
       {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kBlue : Covers(kRight, x, y) ? kRed : kWhite; }},
      {"SV_Position in the pixel stage: the pixel centre, the depth, and clip-space w",
       Effect(R"(
         float4 VS(uint id : SV_VertexID) : SV_Position {
           float2 p = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
           return float4(p, 0.25, 1) * 2;
         }
         float4 PS(float4 p : SV_Position) : SV_Target { return float4(p.x / 64, p.y / 48, p.z, p.w / 4); }
       )"),
       {{3, 0}},
       [](int x, int y) { return Pack((x + 0.5f) / 64, (y + 0.5f) / 48, 0.25f, 0.5f); }},
      {"SV_Position.z across a sloped triangle is the depth at each pixel centre",
       Effect(R"(
         float4 VS(uint id : SV_VertexID) : SV_Position {
           float2 p = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
           return float4(p, 0.25 + 0.25 * p.x, 1);
         }
         float4 PS(float4 p : SV_Position) : SV_Target { return float4(p.z, 0, 0, 1); }
       )"),
       {{3, 0}},
       [](int x, int) { return Pack(float(0.25 + 0.25 * ((x + 0.5) / 32 - 1)), 0, 0, 1); }, 1},
  };
}

class StageDrawTest : public EffectDeviceTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageDrawTest, DrawsThePictureTheRulesGive) {
  const auto& c = GetParam();
  DrawAndExpect(c.source, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c.draws, c.expected,
                c.tolerance, c.proves);
}

INSTANTIATE_TEST_SUITE_P(SystemValues, StageDrawTest, ::testing::ValuesIn(Cases()));

// The viewport's depth range maps z / w onto MinDepth..MaxDepth, and SV_Position.z is that
// depth: 0.25 + 0.5 * (0.5 - 0.25) at z / w = 0.5 for each of three ranges.
TEST_F(EffectDeviceTest, PixelDepthFollowsTheViewportsDepthRange) {
  std::string errors;
  ASSERT_EQ(Compile(Effect(R"(
    float4 VS(uint id : SV_VertexID) : SV_Position {
      return float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.5, 1);
    }
    float4 PS(float4 p : SV_Position) : SV_Target { return float4(p.z, 0, 0, 1); }
  )"), &errors), S_OK) << errors;
  struct Range { float min, max; } ranges[] = {{0, 1}, {0.25f, 0.75f}, {0.5f, 0.5f}};
  for (const Range& r : ranges) {
    ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0), S_OK);
    D3D10_VIEWPORT vp = {0, 0, kWidth, kHeight, r.min, r.max};
    device_->RSSetViewports(1, &vp);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device_->Draw(3, 0);
    const uint32_t want = Pack(r.min + 0.5f * (r.max - r.min), 0, 0, 1);
    EXPECT_EQ(ReadBack()[kWidth * 20 + 30], want) << "depth range " << r.min << ".." << r.max;
  }
}

// A right triangle with corners on pixel centres (10.5, 5.5), (45.5, 40.5), (10.5, 40.5),
// clockwise; its edges are a slope-1 diagonal, a row and a column through pixel centres.
const char* kCornerVS = R"(
  float4 VS(uint id : SV_VertexID) : SV_Position {
    float x = id == 1 ? 45.5 : 10.5;
    float y = id == 0 ? 5.5 : 40.5;
    return float4(x / 32 - 1, 1 - y / 24, 0.5, 1);
  }
)";

std::vector<StageCase> RasterizerCases() {
  return {
      {"FillMode = WIREFRAME draws the edges by the line rule: each from its start's pixel up "
       "to, not including, its end's",
       Effect(std::string("RasterizerState Wire { FillMode = WIREFRAME; };\n") + kCornerVS + kRedPS,
              " SetRasterizerState(Wire);"),
       {{3, 0}},
       [](int x, int y) {
         const bool diagonal = x == y + 5 && y >= 5 && y <= 39;
         const bool row = y == 40 && x >= 11 && x <= 45;
         const bool column = x == 10 && y >= 6 && y <= 40;
         return diagonal || row || column ? kRed : kWhite;
       }},
      {"MultisampleEnable and AntialiasedLineEnable on a single-sample target draw as without",
       Effect(std::string("RasterizerState Ms { MultisampleEnable = TRUE; AntialiasedLineEnable = TRUE; };\n") +
                  kCornerVS + kRedPS,
              " SetRasterizerState(Ms);"),
       {{3, 0}},
       [](int x, int y) {
         // Pixel centres inside the triangle, the top-left rule deciding those on its edges:
         // the column edge is a left edge, the diagonal and the row are not.
         const double cx = x + 0.5, cy = y + 0.5;
         const bool inside = cx >= 10.5 && cy < 40.5 && cx - 10.5 < cy - 5.5;
         return inside ? kRed : kWhite;
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(RasterizerStates, StageDrawTest, ::testing::ValuesIn(RasterizerCases()));

// The corner triangle with w = 1, 2 and 4 at its corners, red, green and blue, and a uint tag
// of 5, 6 and 7.
const char* kColourVS = R"(
  struct V { float4 pos : SV_Position; float4 colour : COLOR0; nointerpolation uint tag : TAG; };
  V VS(uint id : SV_VertexID) {
    float x = id == 1 ? 45.5 : 10.5;
    float y = id == 0 ? 5.5 : 40.5;
    float w = id == 0 ? 1.0 : id == 1 ? 2.0 : 4.0;
    V v;
    v.pos = float4(x / 32 - 1, 1 - y / 24, 0.5, 1) * w;
    v.colour = float4(id == 0, id == 1, id == 2, 1);
    v.tag = id + 5;
    return v;
  }
)";

bool InCorner(int x, int y) {
  const double cx = x + 0.5, cy = y + 0.5;
  return cx >= 10.5 && cy < 40.5 && cx - 10.5 < cy - 5.5;
}

// The screen-space weights of the corners at pixel (x, y)'s centre, and the perspective-
// correct ones (each weight over its w, normalised).
std::array<double, 3> Weights(int x, int y, bool perspective) {
  const double px[3] = {10.5, 45.5, 10.5}, py[3] = {5.5, 40.5, 40.5}, w[3] = {1, 2, 4};
  const double cx = x + 0.5, cy = y + 0.5;
  const double area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
  std::array<double, 3> l;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    l[size_t(i)] = ((px[k] - px[j]) * (cy - py[j]) - (py[k] - py[j]) * (cx - px[j])) / area;
  }
  if (!perspective) return l;
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += l[size_t(i)] / w[i];
  for (int i = 0; i < 3; ++i) l[size_t(i)] = l[size_t(i)] / w[i] / sum;
  return l;
}

uint32_t Blend(const std::array<double, 3>& l) { return Pack(float(l[0]), float(l[1]), float(l[2]), 1); }

std::string ColourEffect(const std::string& ps) { return Effect(kColourVS + ps); }

std::vector<StageCase> InterpolationCases() {
  return {
      {"linear (the default) is perspective-correct",
       ColourEffect("float4 PS(V v) : SV_Target { return v.colour; }\n"), {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? Blend(Weights(x, y, true)) : kWhite; }, 1},
      {"centroid on a single-sample target is the pixel centre, as linear",
       ColourEffect("float4 PS(centroid float4 c : COLOR0) : SV_Target { return c; }\n"), {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? Blend(Weights(x, y, true)) : kWhite; }, 1},
      {"noperspective is linear on the screen",
       ColourEffect("float4 PS(noperspective float4 c : COLOR0) : SV_Target { return c; }\n"), {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? Blend(Weights(x, y, false)) : kWhite; }, 1},
      {"nointerpolation takes the first vertex's value",
       ColourEffect("float4 PS(nointerpolation float4 c : COLOR0) : SV_Target { return c; }\n"), {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? kRed : kWhite; }},
      {"a struct member's modifier counts; an integer varying passes unchanged",
       ColourEffect("struct P { float4 pos : SV_Position; nointerpolation uint tag : TAG; };\n"
                    "float4 PS(P p) : SV_Target { return float4(p.tag / 10.0, 0, 0, 1); }\n"),
       {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? Pack(0.5f, 0, 0, 1) : kWhite; }},
  };
}

INSTANTIATE_TEST_SUITE_P(Interpolation, StageDrawTest, ::testing::ValuesIn(InterpolationCases()));

// The corner triangle carrying its normalized device position, which changes by 1/32 a pixel
// to the right and by -1/24 a pixel down; scaled, the derivatives are 0.6.
const char* kPositionVS = R"(
  struct V { float4 pos : SV_Position; float2 ndc : TEXCOORD0; };
  V VS(uint id : SV_VertexID) {
    float x = id == 1 ? 45.5 : 10.5;
    float y = id == 0 ? 5.5 : 40.5;
    V v;
    v.pos = float4(x / 32 - 1, 1 - y / 24, 0.5, 1);
    v.ndc = v.pos.xy;
    return v;
  }
)";

const uint32_t kPoint6 = Pack(0.6f, 0.6f, 0.6f, 1);

std::vector<StageCase> DerivativeCases() {
  return {
      {"ddy alone reads the other row of each quad, at the triangle's edges too",
       Effect(std::string(kPositionVS) +
              "float4 PS(V v) : SV_Target { return float4(0.6, -ddy(v.ndc.y) * 14.4, 0.6, 1); }\n"),
       {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? kPoint6 : kWhite; }},
      {"ddx, ddy and fwidth over 2x2 quads, helper pixels outside the triangle never written",
       Effect(std::string(kPositionVS) +
              "float4 PS(V v) : SV_Target {"
              " return float4(ddx(v.ndc.x) * 19.2, -ddy(v.ndc.y) * 14.4, fwidth(v.ndc.x) * 19.2, 1); }\n"),
       {{3, 0}},
       [](int x, int y) { return InCorner(x, y) ? kPoint6 : kWhite; }},
      {"a lane that discards still feeds its quad's derivatives",
       Effect(std::string(kPositionVS) +
              "float4 PS(V v) : SV_Target {"
              " if (frac(v.pos.x * 0.5) < 0.5) discard;"
              " return float4(ddx(v.ndc.x) * 19.2, -ddy(v.ndc.y) * 14.4, fwidth(v.ndc.x) * 19.2, 1); }\n"),
       {{3, 0}},
       [](int x, int y) { return InCorner(x, y) && x % 2 == 1 ? kPoint6 : kWhite; }},
  };
}

INSTANTIATE_TEST_SUITE_P(Derivatives, StageDrawTest, ::testing::ValuesIn(DerivativeCases()));

struct RefusedCase {
  const char* proves;
  std::string source;
  const char* message;
};

TEST(StageRules, GeneratedValuesMustHaveTheirTypeAndStage) {
  const RefusedCase cases[] = {
      {"SV_VertexID is an integer",
       Effect("float4 VS(float id : SV_VertexID) : SV_Position { return id; }\n" + std::string(kRedPS)),
       "vertex shader 'VS': 'SV_VertexID' must be a uint, not float"},
      {"SV_VertexID is one value",
       Effect("float4 VS(uint2 id : SV_VertexID) : SV_Position { return id.x; }\n" + std::string(kRedPS)),
       "vertex shader 'VS': 'SV_VertexID' must be a uint, not uint2"},
      {"SV_IsFrontFace is a bool",
       Effect(IdPlacedVS(false) + "float4 PS(float f : SV_IsFrontFace) : SV_Target { return f; }\n"),
       "pixel shader 'PS': 'SV_IsFrontFace' must be a bool, not float"},
      {"SV_IsFrontFace belongs to the pixel stage",
       Effect("float4 VS(bool f : SV_IsFrontFace) : SV_Position { return 1; }\n" + std::string(kRedPS)),
       "vertex shader 'VS': 'SV_IsFrontFace' is not a vertex shader input"},
      {"an integer varying must be nointerpolation",
       Effect(std::string(kColourVS) + "float4 PS(uint tag : TAG) : SV_Target { return tag; }\n"),
       "pixel shader 'PS': parameter 'tag' of type uint must be declared nointerpolation"},
      {"SV_VertexID belongs to the vertex stage",
       Effect(IdPlacedVS(false) + "float4 PS(uint id : SV_VertexID) : SV_Target { return 1; }\n"),
       "pixel shader 'PS': 'SV_VertexID' is not a pixel shader input"},
      {"a generated value has no index but 0",
       Effect("float4 VS(uint id : SV_VertexID1) : SV_Position { return id; }\n" + std::string(kRedPS)),
       "vertex shader 'VS': 'SV_VertexID1' is not a vertex shader input"},
  };
  for (const RefusedCase& c : cases) {
    fx::Diagnostic error = MustFail(c.source);
    EXPECT_EQ(error.message, c.message) << c.proves;
  }
}

TEST(StageRules, StreamOutputDeclarationsAreParsedToTheirEnd) {
  const RefusedCase cases[] = {
      {"stream output naming a component the output lacks",
       "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
       "GeometryShader g = ConstructGSWithSO(CompileShader(vs_4_0, VS()), \"SV_Position.xyzw; SV_Position.q\");\n",
       "stream output declaration \"SV_Position.xyzw; SV_Position.q\": '.q' in 'SV_Position.q' is "
       "not a mask such as .xyz"},
      {"stream output with its declaration missing",
       "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
       "GeometryShader g = ConstructGSWithSO(CompileShader(vs_4_0, VS()));\n",
       "expected ',' after the shader of ConstructGSWithSO, found ')'"},
  };
  for (const RefusedCase& c : cases) {
    fx::Diagnostic error = MustFail(c.source);
    EXPECT_EQ(error.message, c.message) << c.proves;
  }
}

}  // namespace
}  // namespace fxtest
