// The geometry stage: geometry shaders compiled from effect files and drawn on the device,
// each case checked pixel by pixel against a picture computed here from the platform's rules
// (strips cut into triangles, lines and points; RestartStrip; maxvertexcount; SV_PrimitiveID),
// and the compiler's rules for a geometry shader's entry with their exact messages.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "effect_draw_fixture.h"
#include "effect_fixture.h"
#include "raster_rules.h"

namespace fxtest {
namespace {

// The vertex shader places kLeft and kRight, six vertices. Vertex i sits at kPlaces[i % 8], in pixels of the 64 x 48 target: 0-2 the left triangle,
// 3-5 the right one, 6 and 7 two pixel centres.
const char* kVS = R"(
  struct V { float4 pos : SV_Position; };
  float4 At(float2 p) { return float4(p.x / 32 - 1, 1 - p.y / 24, 0.5, 1); }
  static const float2 kPlaces[8] = { float2(0, 0), float2(32, 0), float2(0, 48),
                                     float2(32, 0), float2(64, 0), float2(32, 48),
                                     float2(12.5, 10.5), float2(40.5, 30.5) };
  V VS(uint id : SV_VertexID) { V v; v.pos = At(kPlaces[id % 8]); return v; }
)";

const char* kRedPS = "float4 PS() : SV_Target { return float4(1, 0, 0, 1); }\n";

std::string Effect(const std::string& shaders, const char* gs = "CompileShader(gs_4_0, GS())") {
  return std::string(kVS) + shaders +
         "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
         " SetGeometryShader(" + gs + "); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
}

struct GeometryCase {
  const char* proves;
  std::string source;
  D3D10_PRIMITIVE_TOPOLOGY topology;
  std::vector<DrawCall> draws;
  std::function<uint32_t(int x, int y)> expected;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.proves; }

const auto kTriangles = D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

uint32_t LeftAndRight(int x, int y) {
  return Covers(kLeft, x, y) || Covers(kRight, x, y) ? kRed : kWhite;
}

// The left column as a strip of four: (0, 0), (32, 0), (0, 48), (32, 48).
// Vertices 4, 7 and 6 of the places: (64, 0), (12.5, 10.5), (0, 0), clockwise.
const std::array<Ndc, 3> kAdjacent = {{{1, 1}, {12.5 / 32 - 1, 1 - 10.5 / 24}, {-1, 1}}};

bool InLeftColumn(int x, int y) {
  const std::array<Ndc, 3> lower = {{{0, 1}, {0, -1}, {-1, -1}}};
  return Covers(kLeft, x, y) || Covers(lower, x, y);
}

std::vector<GeometryCase> Cases() {
  return {
      {"a geometry shader that appends its triangle draws what no geometry shader draws",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 3; ++i) s.Append(v[i]); }\n" + std::string(kRedPS)),
       kTriangles, {{6, 0}}, LeftAndRight},
      {"one input triangle becomes two, the second moved right by half the target",
       Effect("[maxvertexcount(6)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 3; ++i) s.Append(v[i]); s.RestartStrip();"
              " for (int j = 0; j < 3; ++j) { V o = v[j]; o.pos.x += 1; s.Append(o); } }\n" +
              std::string(kRedPS)),
       kTriangles, {{3, 0}}, LeftAndRight},
      {"a geometry shader reads the effect's variables: Shift moves the left triangle right",
       Effect("float Shift = 1;\n"
              "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int j = 0; j < 3; ++j) { V o = v[j]; o.pos.x += Shift; s.Append(o); } }\n" +
              std::string(kRedPS)),
       kTriangles, {{3, 0}}, [](int x, int y) { return Covers(kRight, x, y) ? kRed : kWhite; }},
      {"four appends make a strip of two triangles, the odd one kept front-facing by its "
       "winding (back faces are culled)",
       Effect("[maxvertexcount(4)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " s.Append(v[0]); s.Append(v[1]); s.Append(v[2]);"
              " V o = v[2]; o.pos.x = 0; s.Append(o); }\n" + std::string(kRedPS)),
       kTriangles, {{3, 0}}, [](int x, int y) { return InLeftColumn(x, y) ? kRed : kWhite; }},
      {"RestartStrip ends a strip: six appends with a cut after three are two triangles, "
       "not four",
       Effect("[maxvertexcount(6)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 3; ++i) s.Append(v[i]); s.RestartStrip();"
              " for (int j = 0; j < 3; ++j) { V o = v[j]; o.pos.x += 1; s.Append(o); } }\n" +
              std::string(kRedPS)),
       kTriangles, {{3, 0}}, LeftAndRight},
      {"a strip's incomplete end is dropped",
       Effect("[maxvertexcount(5)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 3; ++i) s.Append(v[i]); s.RestartStrip();"
              " s.Append(v[1]); s.Append(v[2]); }\n" + std::string(kRedPS)),
       kTriangles, {{3, 0}}, [](int x, int y) { return Covers(kLeft, x, y) ? kRed : kWhite; }},
      {"appends past maxvertexcount are dropped",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " s.Append(v[0]); s.Append(v[1]); s.Append(v[2]);"
              " V o = v[2]; o.pos.x = 0; s.Append(o); }\n" + std::string(kRedPS)),
       kTriangles, {{3, 0}}, [](int x, int y) { return Covers(kLeft, x, y) ? kRed : kWhite; }},
      {"a geometry shader that appends nothing draws nothing",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) { }\n" +
              std::string(kRedPS)),
       kTriangles, {{6, 0}}, [](int, int) { return kWhite; }},
      {"Append under a branch appends for the primitives that take it",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], uint id : SV_PrimitiveID,"
              " inout TriangleStream<V> s) {"
              " if (id == 1) { for (int i = 0; i < 3; ++i) s.Append(v[i]); } }\n" +
              std::string(kRedPS)),
       kTriangles, {{6, 0}}, [](int x, int y) { return Covers(kRight, x, y) ? kRed : kWhite; }},
      {"Append under a branch, outside a loop, appends only for the primitives that take it",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], uint id : SV_PrimitiveID,"
              " inout TriangleStream<V> s) {"
              " if (id == 1) { s.Append(v[0]); s.Append(v[1]); s.Append(v[2]); } }\n" + std::string(kRedPS)),
       kTriangles, {{6, 0}}, [](int x, int y) { return Covers(kRight, x, y) ? kRed : kWhite; }},
      {"RestartStrip under a branch cuts only the strips of the primitives that take it",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], uint id : SV_PrimitiveID,"
              " inout TriangleStream<V> s) {"
              " s.Append(v[0]); s.Append(v[1]); if (id == 1) s.RestartStrip(); s.Append(v[2]); }\n" +
              std::string(kRedPS)),
       kTriangles, {{6, 0}}, [](int x, int y) { return Covers(kLeft, x, y) ? kRed : kWhite; }},
      {"a point becomes a square of 8 by 8 pixels through a strip of four",
       Effect("[maxvertexcount(4)] void GS(point V v[1], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 4; ++i) { V o = v[0];"
              " o.pos.xy += float2(i % 2 == 0 ? -0.125 : 0.125, i < 2 ? 1.0 / 6 : -1.0 / 6)"
              " + float2(-0.5 / 32, 0.5 / 24); s.Append(o); } }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, {{2, 6}},
       [](int x, int y) {
         // The points sit at pixel centres (12.5, 10.5) and (40.5, 30.5); each square runs
         // from 4 pixels left and above the pixel's corner to 4 right and below.
         const bool first = x >= 8 && x < 16 && y >= 6 && y < 14;
         const bool second = x >= 36 && x < 44 && y >= 26 && y < 34;
         return first || second ? kRed : kWhite;
       }},
      {"a LineStream draws a strip of lines, each from its start's pixel up to its end's",
       Effect("[maxvertexcount(3)] void GS(point V v[1], inout LineStream<V> s) {"
              " V a = v[0], b = v[0], c = v[0];"
              " b.pos.x += 30.0 / 32; c.pos.x += 30.0 / 32; c.pos.y -= 20.0 / 24;"
              " s.Append(a); s.Append(b); s.Append(c); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, {{1, 6}},
       [](int x, int y) {
         // (12.5, 10.5) -> (42.5, 10.5) -> (42.5, 30.5)
         const bool row = y == 10 && x >= 12 && x < 42;
         const bool column = x == 42 && y >= 10 && y < 30;
         return row || column ? kRed : kWhite;
       }},
      {"a PointStream draws each vertex as the pixel it stands in",
       Effect("[maxvertexcount(2)] void GS(line V v[2], inout PointStream<V> s) {"
              " s.Append(v[0]); s.Append(v[1]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_LINELIST, {{2, 6}},
       [](int x, int y) { return (x == 12 && y == 10) || (x == 40 && y == 30) ? kRed : kWhite; }},
      {"SV_PrimitiveID in the geometry stage counts the draw's input primitives from 0",
       Effect("struct C { float4 pos : SV_Position; float4 colour : COLOR; };\n"
              "[maxvertexcount(3)] void GS(triangle V v[3], uint id : SV_PrimitiveID,"
              " inout TriangleStream<C> s) {"
              " for (int i = 0; i < 3; ++i) { C o; o.pos = v[i].pos;"
              " o.colour = id == 0 ? float4(1, 0, 0, 1) : float4(0, 1, 0, 1); s.Append(o); } }\n"
              "float4 PS(C c) : SV_Target { return c.colour; }\n"),
       kTriangles, {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kRed : Covers(kRight, x, y) ? kGreen : kWhite; }},
      {"SV_PrimitiveID a geometry shader writes is what the pixel stage reads",
       Effect("struct P { float4 pos : SV_Position; uint id : SV_PrimitiveID; };\n"
              "[maxvertexcount(3)] void GS(triangle V v[3], uint id : SV_PrimitiveID,"
              " inout TriangleStream<P> s) {"
              " for (int i = 0; i < 3; ++i) { P o; o.pos = v[i].pos; o.id = 7 - id; s.Append(o); } }\n"
              "float4 PS(uint id : SV_PrimitiveID) : SV_Target {"
              " return id == 7 ? float4(0, 0, 1, 1) : id == 6 ? float4(0, 1, 0, 1) : float4(0, 0, 0, 1); }\n"),
       kTriangles, {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kBlue : Covers(kRight, x, y) ? kGreen : kWhite; }},
      {"the SV_PrimitiveID the pixel stage reads is the one the triangle's first vertex carries",
       Effect("struct P { float4 pos : SV_Position; uint id : SV_PrimitiveID; };\n"
              "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<P> s) {"
              " for (uint i = 0; i < 3; ++i) { P o; o.pos = v[i].pos; o.id = 5 + i; s.Append(o); } }\n"
              "float4 PS(uint id : SV_PrimitiveID) : SV_Target {"
              " return id == 5 ? float4(0, 0, 1, 1) : float4(0, 0, 0, 1); }\n"),
       kTriangles, {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) || Covers(kRight, x, y) ? kBlue : kWhite; }},
      {"without one from the geometry shader, the pixel stage reads the input primitive's "
       "SV_PrimitiveID",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " for (int i = 0; i < 3; ++i) s.Append(v[i]); }\n"
              "float4 PS(uint id : SV_PrimitiveID) : SV_Target { return float4(1.0 - id, id, 0, 1); }\n"),
       kTriangles, {{6, 0}},
       [](int x, int y) { return Covers(kLeft, x, y) ? kRed : Covers(kRight, x, y) ? kGreen : kWhite; }},
      {"a triangle list with adjacency hands the geometry shader its six vertices in order",
       Effect("[maxvertexcount(3)] void GS(triangleadj V v[6], inout TriangleStream<V> s) {"
              " s.Append(v[1]); s.Append(v[3]); s.Append(v[5]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, {{6, 3}},
       [](int x, int y) { return Covers(kAdjacent, x, y) ? kRed : kWhite; }},
      {"a one-triangle strip with adjacency hands over its corners 0, 2, 4 and between them "
       "1, 5, 3",
       Effect("[maxvertexcount(3)] void GS(triangleadj V v[6], inout TriangleStream<V> s) {"
              " s.Append(v[1]); s.Append(v[5]); s.Append(v[3]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, {{6, 3}},
       [](int x, int y) { return Covers(kAdjacent, x, y) ? kRed : kWhite; }},
      {"a line with adjacency hands over the vertex before the line, then the line's",
       Effect("[maxvertexcount(2)] void GS(lineadj V v[4], inout PointStream<V> s) {"
              " s.Append(v[0]); s.Append(v[1]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, {{4, 6}},
       [](int x, int y) { return (x == 12 && y == 10) || (x == 40 && y == 30) ? kRed : kWhite; }},
      {"a function appends through the stream it is passed, by reference, also nested",
       Effect("void One(inout TriangleStream<V> t, V a) { t.Append(a); }\n"
              "void Three(inout TriangleStream<V> t, V a, V b, V c) {"
              " One(t, a); One(t, b); One(t, c); t.RestartStrip(); }\n"
              "[maxvertexcount(6)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " Three(s, v[0], v[1], v[2]); V o[3] = v; for (int i = 0; i < 3; ++i) o[i].pos.x += 1;"
              " Three(s, o[0], o[1], o[2]); }\n" + std::string(kRedPS)),
       kTriangles, {{3, 0}}, LeftAndRight},
      {"a GeometryShader variable set by name draws as the inline shader does",
       std::string(kVS) +
           "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
           " for (int i = 0; i < 3; ++i) s.Append(v[i]); }\n" + kRedPS +
           "GeometryShader g = CompileShader(gs_4_0, GS());\n"
           "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
           " SetGeometryShader(g); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n",
       kTriangles, {{6, 0}}, LeftAndRight},
  };
}

class GeometryDrawTest : public EffectDeviceTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryDrawTest, DrawsThePictureTheRulesGive) {
  const auto& c = GetParam();
  DrawAndExpect(c.source, c.topology, c.draws, c.expected, 0, c.proves);
}

INSTANTIATE_TEST_SUITE_P(Streams, GeometryDrawTest, ::testing::ValuesIn(Cases()));

// Colours interpolated across both triangles, drawn with a geometry shader that appends its
// input and without one: the same bytes, pixel for pixel.
TEST_F(EffectDeviceTest, PassThroughGeometryShaderDrawsTheSameBytesAsNone) {
  const std::string source = R"(
    struct C { float4 pos : SV_Position; float4 colour : COLOR; };
    C VS(uint id : SV_VertexID) {
      static const float2 kPlaces[6] = { float2(0, 0), float2(32, 0), float2(0, 48),
                                         float2(32, 0), float2(64, 0), float2(32, 48) };
      C c;
      c.pos = float4(kPlaces[id].x / 32 - 1, 1 - kPlaces[id].y / 24, 0.25 * (id % 3), 1 + id % 2);
      c.pos.xy *= c.pos.w;
      c.colour = float4(id % 3 == 0, id % 3 == 1, id % 3 == 2, 1) * 0.8 + 0.1;
      return c;
    }
    [maxvertexcount(3)] void GS(triangle C v[3], inout TriangleStream<C> s) {
      for (int i = 0; i < 3; ++i) s.Append(v[i]);
    }
    float4 PS(C c) : SV_Target { return c.colour; }
    technique10 WithGS { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));
      SetGeometryShader(CompileShader(gs_4_0, GS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
    technique10 WithoutGS { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));
      SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_4_0, PS())); } }
  )";
  std::string errors;
  ASSERT_EQ(Compile(source, &errors), S_OK) << errors;
  std::vector<uint32_t> pictures[2];
  for (UINT t = 0; t < 2; ++t) {
    const float white[4] = {1, 1, 1, 1};
    device_->ClearRenderTargetView(view_, white);
    ASSERT_EQ(effect_->GetTechniqueByIndex(t)->GetPassByIndex(0)->Apply(0), S_OK);
    ID3D10GeometryShader* bound = nullptr;
    device_->GSGetShader(&bound);
    EXPECT_EQ(bound != nullptr, t == 0) << "Apply binds the pass's geometry shader, or none";
    if (bound) bound->Release();
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device_->Draw(6, 0);
    pictures[t] = ReadBack();
  }
  int drawn = 0, different = 0;
  for (size_t i = 0; i < pictures[0].size(); ++i) {
    drawn += pictures[1][i] != kWhite;
    if (pictures[0][i] != pictures[1][i] && different++ < 5)
      ADD_FAILURE() << "pixel " << i << ": " << std::hex << pictures[0][i] << " with, "
                    << pictures[1][i] << " without";
  }
  EXPECT_EQ(different, 0);
  EXPECT_GT(drawn, int(kWidth * kHeight) / 4) << "both triangles are drawn";
}

// A draw whose geometry shader does not fit the pipeline is skipped, and a debug device
// says why.
class GeometryRulesTest : public EffectDeviceTest {
 protected:
  GeometryRulesTest() { creationFlags_ = D3D10_CREATE_DEVICE_DEBUG; }
};

TEST_F(GeometryRulesTest, AMismatchedGeometryShaderSkipsTheDrawAndSaysWhy) {
  const struct {
    const char* proves;
    std::string source;
    D3D10_PRIMITIVE_TOPOLOGY topology;
    D3D10_MESSAGE_ID id;
    const char* text;
  } cases[] = {
      {"a triangle input drawn as points",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " s.Append(v[0]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, D3D10_MESSAGE_ID_DEVICE_DRAW_GS_INPUT_PRIMITIVE_MISMATCH,
       "Draw: the geometry shader's input primitive does not match the primitive topology"},
      {"a triangle input drawn as triangles with adjacency",
       Effect("[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {"
              " s.Append(v[0]); }\n" + std::string(kRedPS)),
       D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, D3D10_MESSAGE_ID_DEVICE_DRAW_GS_INPUT_PRIMITIVE_MISMATCH,
       "Draw: the geometry shader's input primitive does not match the primitive topology"},
      {"a geometry shader whose vertices have no position",
       Effect("struct C { float4 colour : COLOR; };\n"
              "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<C> s) {"
              " C c; c.colour = v[0].pos; s.Append(c); }\n" + std::string(kRedPS)),
       kTriangles, D3D10_MESSAGE_ID_DEVICE_DRAW_POSITION_NOT_WRITTEN,
       "Draw: the geometry shader writes no SV_Position"},
  };
  ID3D10InfoQueue* queue = nullptr;
  ASSERT_EQ(device_->QueryInterface(__uuidof(ID3D10InfoQueue), reinterpret_cast<void**>(&queue)), S_OK);
  for (const auto& c : cases) {
    if (effect_) effect_->Release();
    effect_ = nullptr;
    std::string errors;
    ASSERT_EQ(Compile(c.source, &errors), S_OK) << c.proves << ": " << errors;
    const float white[4] = {1, 1, 1, 1};
    device_->ClearRenderTargetView(view_, white);
    queue->ClearStoredMessages();
    ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0), S_OK);
    device_->IASetPrimitiveTopology(c.topology);
    device_->Draw(6, 0);
    ASSERT_EQ(queue->GetNumStoredMessages(), 1u) << c.proves;
    SIZE_T size = 0;
    ASSERT_EQ(queue->GetMessage(0, nullptr, &size), S_FALSE);
    std::vector<std::byte> buffer(size);
    auto* message = reinterpret_cast<D3D10_MESSAGE*>(buffer.data());
    ASSERT_EQ(queue->GetMessage(0, message, &size), S_OK);
    EXPECT_EQ(message->ID, c.id) << c.proves;
    EXPECT_STREQ(message->pDescription, c.text) << c.proves;
    for (uint32_t p : ReadBack()) ASSERT_EQ(p, kWhite) << c.proves << ": nothing is drawn";
  }
  queue->Release();
}

struct ErrorCase {
  const char* proves;
  std::string source;
  const char* error;  // as the compiler formats it
};

// A geometry shader's entry: the platform's rules, each refused at its place.
TEST(GeometryRules, TheEntryBreaksNoRuleOfTheStage) {
  const std::string tech =
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
      " SetGeometryShader(CompileShader(gs_4_0, GS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
  const std::string vs = "struct V { float4 pos : SV_Position; };\n"
                         "V VS(uint id : SV_VertexID) { V v; v.pos = id; return v; }\n";
  const std::string ps = "float4 PS() : SV_Target { return 1; }\n";
  const std::string wide = "struct W { float4 pos : SV_Position; float4 a : A; float4 b : B; };\n";
  const ErrorCase cases[] = {
      {"maxvertexcount times the vertex's scalars past 1,024",
       vs + ps + wide +
           "[maxvertexcount(86)]\nvoid GS(triangle V v[3], inout TriangleStream<W> s) { }\n" + tech,
       "effect.fx(5,2): error: geometry shader 'GS' outputs more than 1024 scalars: "
       "maxvertexcount(86) x 12 a vertex is 1032"},
      {"an input array whose size is not the primitive's",
       vs + ps + "[maxvertexcount(3)]\nvoid GS(triangle V v[4], inout TriangleStream<V> s) { }\n" + tech,
       "effect.fx(5,20): error: a 'triangle' input is an array of 3 vertices: declare 'v'[3], not V[4]"},
      {"Append of a value that is not the stream's vertex",
       vs + ps + wide + "[maxvertexcount(3)]\nvoid GS(triangle V v[3], inout TriangleStream<W> s) {\n"
           "  s.Append(v[0]);\n}\n" + tech,
       // at the argument's operator, as for any argument
       "effect.fx(7,13): error: cannot pass V as the vertex of 's' of type W without a cast"},
      {"no maxvertexcount",
       vs + ps + "void GS(triangle V v[3], inout TriangleStream<V> s) { }\n" + tech,
       "effect.fx(4,6): error: geometry shader 'GS' needs [maxvertexcount(n)] before it"},
      {"a stream that is not inout",
       vs + ps + "[maxvertexcount(3)] void GS(triangle V v[3], TriangleStream<V> s) { }\n" + tech,
       "effect.fx(4,64): error: stream 's' must be inout"},
      {"a method streams do not have",
       vs + ps + "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {\n"
           "  s.Emit(v[0]);\n}\n" + tech,
       "effect.fx(5,5): error: TriangleStream<V> has no method 'Emit'; use Append or RestartStrip"},
      {"a stream used as a value",
       vs + ps + "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {\n"
           "  V t = s;\n}\n" + tech,
       "effect.fx(5,9): error: stream 's' can only call Append and RestartStrip"},
      {"a stream passed to a parameter that is not inout",
       vs + ps + "void One(TriangleStream<V> t, V a) { t.Append(a); }\n"
           "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {\n"
           "  One(s, v[0]);\n}\n" + tech,
       "effect.fx(4,28): error: stream parameter 't' of 'One' must be inout"},
      {"a stream passed where its kind differs",
       vs + ps + "void One(inout LineStream<V> t, V a) { t.Append(a); }\n"
           "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) {\n"
           "  One(s, v[0]);\n}\n" + tech,
       "effect.fx(6,7): error: cannot pass TriangleStream<V> to inout parameter 't' of type LineStream<V>"},
      {"an input the vertex shader does not write",
       vs + ps + "struct T { float4 pos : SV_Position; float2 uv : TEXCOORD; };\n"
           "[maxvertexcount(3)] void GS(triangle T v[3], inout TriangleStream<V> s) { }\n" + tech,
       // at the pass's geometry shader
       "effect.fx(6,112): error: geometry shader 'GS' reads 'TEXCOORD', which vertex shader 'VS' does not write"},
      {"a primitive input on a vertex shader",
       "struct V { float4 pos : SV_Position; };\nV VS(triangle V v[3]) { return v[0]; }\n" + ps +
           "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n",
       "effect.fx(2,17): error: vertex shader 'VS': a 'triangle' input belongs to a geometry shader"},
      {"a vertex profile for the geometry shader",
       vs + ps + "[maxvertexcount(3)] void GS(triangle V v[3], inout TriangleStream<V> s) { }\n"
           "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
           " SetGeometryShader(CompileShader(vs_4_0, GS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n",
       "effect.fx(5,104): error: profile 'vs_4_0' cannot be used for the geometry shader; use gs_4_0"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(MustFail(c.source).Format(), c.error) << c.proves;
  // At the limit itself the entry compiles: 256 vertices of one float4 are 1,024 scalars.
  MustCompile(vs + ps + "[maxvertexcount(256)]\nvoid GS(triangle V v[3], inout TriangleStream<V> s) { }\n" + tech);
}

// The inputs may fill all 16 input registers: a line of two 8-register vertices, and a
// triangle of three 5-register vertices with SV_PrimitiveID in the register after them.
TEST(GeometryRules, TheInputsMayFillEveryInputRegister) {
  const std::string tail =
      "float4 PS() : SV_Target { return 1; }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
      " SetGeometryShader(CompileShader(gs_4_0, GS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
  const std::string vs = "W VS(float3 q : POSITION) { W w = (W)0; w.p = float4(q, 1); return w; }\n"
                         "struct O { float4 p : SV_Position; };\n";
  const struct {
    const char* proves;
    std::string source;
  } cases[] = {
      {"a line of two 8-register vertices",
       "struct W { float4 p : SV_Position; float4 t[7] : TEXCOORD0; };\n" + vs +
           "[maxvertexcount(1)] void GS(line W v[2], inout PointStream<O> s) {"
           " O o; o.p = v[0].p + v[1].t[6]; s.Append(o); }\n" + tail},
      {"a triangle of three 5-register vertices and its SV_PrimitiveID",
       "struct W { float4 p : SV_Position; float4 t[4] : TEXCOORD0; };\n" + vs +
           "[maxvertexcount(1)] void GS(triangle W v[3], uint id : SV_PrimitiveID,"
           " inout PointStream<O> s) { O o; o.p = v[0].p + v[2].t[3] * id; s.Append(o); }\n" + tail},
  };
  for (const auto& c : cases) {
    fx::CompiledEffect e;
    fx::Diagnostic d;
    EXPECT_TRUE(fx::CompileEffect(c.source, "effect.fx", {}, &e, &d)) << c.proves << ": " << d.Format();
  }
}

}  // namespace
}  // namespace fxtest
