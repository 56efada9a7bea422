// The pipeline end to end: the demo scene, hostile positions, colour conversion, culling,
// blending, interpolation, pixel positions and discard, input layouts and constants.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "device_fixture.h"
#include "output_merger.h"

namespace devtest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST_F(DeviceTest, SceneTriangleCoversExactlyHalfOf800By600) {
  MakeTarget(800, 600, {1, 1, 1, 1});
  UsePrograms(PassThroughVS(), ConstantColorPS(), {0, 0, 1, 1});
  const float vertices[] = {0, 1, 1, 1, -1, 1, -1, -1, 1};
  D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                D3D10_INPUT_PER_VERTEX_DATA, 0};
  UseVertices({e}, vertices, sizeof vertices, 12);
  device_->Draw(3, 0);
  std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(CountNot(pixels, 0xffffffffu), 240000);
  int blue = 0;
  for (uint32_t p : pixels) blue += p == 0xffff0000u;
  EXPECT_EQ(blue, 240000) << "every covered pixel is the programme's colour";
  EXPECT_EQ(pixels[0], 0xffffffffu) << "top-left corner stays white";
  EXPECT_EQ(pixels[599 * 800 + 400], 0xffff0000u) << "bottom row centre is drawn";
}

TEST_F(DeviceTest, NothingDrawsUntilAViewportIsSet) {
  MakeTarget(16, 16);
  D3D10_VIEWPORT none = {};
  device_->RSSetViewports(1, &none);
  UsePrograms(PassThroughVS(), ConstantColorPS());
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}});
  EXPECT_EQ(CountNot(ReadBack(), 0), 0);
  device_->ClearState();
  UINT count = 99;
  device_->RSGetViewports(&count, nullptr);
  EXPECT_EQ(count, 0u) << "ClearState leaves no viewport";
}

TEST_F(DeviceTest, ViewportOffsetAndSizeMapAsTheFormulaSays) {
  MakeTarget(40, 30);
  D3D10_VIEWPORT vp = {10, 5, 20, 10, 0, 1};
  device_->RSSetViewports(1, &vp);
  UsePrograms(PassThroughVS(), ConstantColorPS());
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}});
  std::vector<uint32_t> pixels = ReadBack();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
      ASSERT_EQ(pixels[y * 40 + x] != 0, inside) << "pixel (" << x << ", " << y << ")";
    }
}

struct HostileCase {
  const char* proves;
  std::vector<Vec4> vertices;
  bool drawsNothing;
};

TEST_F(DeviceTest, HostilePositionsNeverCrashAndNaNDrawsNothing) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<HostileCase> cases = {
      {"NaN x", {{kNaN, 0, 0.5f, 1}, {0, 1, 0.5f, 1}, {1, -1, 0.5f, 1}}, true},
      {"NaN w", {{-1, -1, 0.5f, kNaN}, {0, 1, 0.5f, 1}, {1, -1, 0.5f, 1}}, true},
      {"all NaN", {{kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}}, true},
      {"+inf x", {{kInf, 0, 0.5f, 1}, {0, 1, 0.5f, 1}, {1, -1, 0.5f, 1}}, false},
      {"-inf w", {{-1, -1, 0.5f, -kInf}, {0, 1, 0.5f, 1}, {1, -1, 0.5f, 1}}, false},
      {"1e30 everywhere", {{-1e30f, -1e30f, 0.5f, 1}, {0, 1e30f, 0.5f, 1}, {1e30f, -1e30f, 1e30f, 1e30f}}, false},
      {"w = 0 everywhere", {{-1, -1, 0, 0}, {0, 1, 0, 0}, {1, -1, 0, 0}}, false},
      {"w < 0 everywhere", {{-1, -1, 0.5f, -1}, {0, 1, 0.5f, -2}, {1, -1, 0.5f, -1}}, true},
      {"denormals", {{-tiny, -tiny, tiny, tiny}, {0, tiny, tiny, tiny}, {tiny, -tiny, 0, tiny}}, false},
      {"denormal w, unit x", {{-1, -1, 0, tiny}, {0, 1, 0, tiny}, {1, -1, 0, tiny}}, false},
      {"degenerate: one point", {{0.1f, 0.1f, 0.5f, 1}, {0.1f, 0.1f, 0.5f, 1}, {0.1f, 0.1f, 0.5f, 1}}, true},
  };
  CountCoverage(64, 64);
  for (const HostileCase& c : cases) {
    device_->ClearRenderTargetView(view_, std::array<float, 4>{0, 0, 0, 0}.data());
    DrawPositions(c.vertices);
    std::vector<uint32_t> pixels = ReadBack();
    for (uint32_t p : pixels) ASSERT_LE(Red(p), 1) << c.proves << ": a pixel was drawn twice";
    if (c.drawsNothing) {
      EXPECT_EQ(CountNot(pixels, 0), 0) << c.proves;
    }
  }
}

struct UnormCase {
  float value;
  uint8_t expected;
  const char* proves;
};

const UnormCase kUnormCases[] = {
    {kNaN, 0, "NaN gives 0"},
    {-kInf, 0, "-inf saturates to 0"},
    {-0.5f, 0, "negative saturates to 0"},
    {0.0f, 0, "0 is 0"},
    {1.0f, 255, "1 is 255"},
    {7.0f, 255, "above 1 saturates"},
    {kInf, 255, "+inf saturates to 255"},
    {0.5f, 128, "0.5 * 255 + 0.5 = 128 exactly"},
    {10.49f / 255, 10, "just under half a step rounds down"},
    {10.51f / 255, 11, "just over half a step rounds up"},
    {1.0f / 255, 1, "one step"},
};

TEST(Unorm8, ConversionRule) {
  for (const UnormCase& c : kUnormCases) EXPECT_EQ(sw::ToUnorm8(c.value), c.expected) << c.proves;
}

TEST_F(DeviceTest, DrawAndClearConvertColoursByTheUnormRule) {
  MakeTarget(8, 8);
  UsePrograms(PassThroughVS(), ConstantColorPS());
  for (const UnormCase& c : kUnormCases) {
    Vec4 color = {c.value, 0.25f, c.value, 1};
    device_->ClearRenderTargetView(view_, color.data());
    uint32_t cleared = ReadBack()[0];
    EXPECT_EQ(Red(cleared), c.expected) << "clear: " << c.proves;
    EXPECT_EQ(Green(cleared), 64) << "clear: 0.25 -> 64";
    ID3D10Buffer* constants = MakeBuffer(color.data(), 16, D3D10_BIND_CONSTANT_BUFFER);
    device_->PSSetConstantBuffers(0, 1, &constants);
    device_->ClearRenderTargetView(view_, Vec4{0, 0, 0, 0}.data());
    EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "a clear to 0 after one to another colour";
    DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}});
    uint32_t drawn = ReadBack()[0];
    EXPECT_EQ(Red(drawn), c.expected) << "draw: " << c.proves;
    EXPECT_EQ(Blue(drawn), c.expected) << "draw: " << c.proves;
  }
}

struct CullCase {
  const char* proves;
  bool useDefaultState;
  D3D10_CULL_MODE cull;
  BOOL frontCounterClockwise;
  bool clockwiseDrawn, counterClockwiseDrawn;
};

// Into a half-float target NaN stays NaN (all exponent bits, a mantissa bit set) and the
// infinities stay infinite with their signs.
TEST_F(DeviceTest, HalfFloatTargetsKeepNaNAndInfinities) {
  MakeTarget(4, 4);
  const float zero[4] = {};
  ID3D10Texture2D* half = BindFormatTarget(4, 4, DXGI_FORMAT_R16G16B16A16_FLOAT, zero);
  ASSERT_NE(half, nullptr);
  auto ps = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    const float values[4] = {kNaN, kInf, -kInf, 1};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < b.count; ++i) b.output[0][c][i] = values[c];
  });
  ps->stage = sw::ShaderStage::Pixel;
  ps->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  ps->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  UsePrograms(PassThroughVS(), ps);
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
  const std::vector<std::byte> bytes = testsupport::ReadTextureBytes(device_, half, 8);
  ASSERT_EQ(bytes.size(), 16u * 8);
  for (size_t p = 0; p < 16; ++p) {
    uint16_t h[4];
    std::memcpy(h, &bytes[p * 8], 8);
    EXPECT_EQ(h[0] & 0x7c00, 0x7c00) << "pixel " << p << ": NaN's exponent";
    EXPECT_NE(h[0] & 0x03ff, 0) << "pixel " << p << ": NaN's mantissa";
    EXPECT_EQ(h[1], 0x7c00) << "pixel " << p;
    EXPECT_EQ(h[2], 0xfc00) << "pixel " << p;
    EXPECT_EQ(h[3], 0x3c00) << "pixel " << p;
  }
}

TEST_F(DeviceTest, CullingFollowsModeAndFrontWinding) {
  const CullCase cases[] = {
      {"default state: back (counter-clockwise) culled", true, D3D10_CULL_BACK, FALSE, true, false},
      {"cull none draws both", false, D3D10_CULL_NONE, FALSE, true, true},
      {"cull front drops clockwise", false, D3D10_CULL_FRONT, FALSE, false, true},
      {"cull back with front counter-clockwise", false, D3D10_CULL_BACK, TRUE, false, true},
  };
  // On the screen (y down): top, bottom-right, bottom-left is clockwise.
  const std::vector<Vec4> clockwise = {{0, 0.8f, 0, 1}, {0.8f, -0.8f, 0, 1}, {-0.8f, -0.8f, 0, 1}};
  const std::vector<Vec4> counter = {{0, 0.8f, 0, 1}, {-0.8f, -0.8f, 0, 1}, {0.8f, -0.8f, 0, 1}};
  MakeTarget(32, 32);
  UsePrograms(PassThroughVS(), ConstantColorPS());
  for (const CullCase& c : cases) {
    if (c.useDefaultState)
      device_->RSSetState(nullptr);
    else
      SetRasterizer(c.cull, c.frontCounterClockwise);
    for (bool cw : {true, false}) {
      device_->ClearRenderTargetView(view_, Vec4{0, 0, 0, 0}.data());
      DrawPositions(cw ? clockwise : counter);
      bool drawn = CountNot(ReadBack(), 0) > 0;
      EXPECT_EQ(drawn, cw ? c.clockwiseDrawn : c.counterClockwiseDrawn)
          << c.proves << (cw ? " (clockwise)" : " (counter-clockwise)");
    }
  }
}

struct BlendCase {
  const char* proves;
  D3D10_BLEND src, dest;
  D3D10_BLEND_OP op;
  UINT8 mask;
  uint32_t expected;  // over a first draw of (1, 0.6, 0, 1), the second (0.2, 0.4, 1, 0.25)
  BOOL enable = TRUE;  // blending on target 0; off, the write mask alone applies
};

// ConstantColorPS run for every pixel: as if its colour depended on the inputs, and with
// discard when asked (it discards nothing).
std::shared_ptr<sw::Program> PerPixelColorPS(bool discards) {
  std::shared_ptr<sw::Program> p = ConstantColorPS();
  p->dependsOnInputs = true;
  p->usesDiscard = discards;
  return p;
}

TEST_F(DeviceTest, SecondDrawBlendsOverTheFirst) {
  const BlendCase cases[] = {
      // r = 0.2 * 0.25 + 1 * 0.75 = 0.8 -> 204; g = 0.1 + 0.45 = 0.55 -> 140; b = 0.25 -> 64
      {"source alpha over", D3D10_BLEND_SRC_ALPHA, D3D10_BLEND_INV_SRC_ALPHA, D3D10_BLEND_OP_ADD,
       D3D10_COLOR_WRITE_ENABLE_ALL, 0x40408ccc},
      // r = 1.2 saturates; g = 1.0 -> 255; b = 1 -> 255; alpha is ONE/ZERO: 0.25 -> 64
      {"additive saturates", D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_ADD,
       D3D10_COLOR_WRITE_ENABLE_ALL, 0x40ffffff},
      // dest - src: r = 0.8 -> 204, g = 0.2 -> 51, b = -1 -> 0
      {"reverse subtract", D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_REV_SUBTRACT,
       D3D10_COLOR_WRITE_ENABLE_ALL, 0x400033cc},
      // min: r 0.2 -> 51, g 0.4 -> 102, b 0
      {"min ignores factors", D3D10_BLEND_ZERO, D3D10_BLEND_ZERO, D3D10_BLEND_OP_MIN,
       D3D10_COLOR_WRITE_ENABLE_ALL, 0x40006633},
      // max: r 1, g 0.6 -> 153, b 1
      {"max ignores factors", D3D10_BLEND_ZERO, D3D10_BLEND_ZERO, D3D10_BLEND_OP_MAX,
       D3D10_COLOR_WRITE_ENABLE_ALL, 0x40ff99ff},
      // dest colour times source: r = 0.2 * 1 -> 51, g = 0.4 * 0.6 = 0.24 -> 61, b = 0
      {"modulate by destination colour", D3D10_BLEND_DEST_COLOR, D3D10_BLEND_ZERO,
       D3D10_BLEND_OP_ADD, D3D10_COLOR_WRITE_ENABLE_ALL, 0x40003d33},
      // only green and alpha written, straight replace: g = 0.4 -> 102, a = 64; r, b kept
      {"write mask keeps red and blue", D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD,
       D3D10_COLOR_WRITE_ENABLE_GREEN | D3D10_COLOR_WRITE_ENABLE_ALPHA, 0x400066ff},
      // no blending, red and alpha written: r = 0.2 -> 51, a = 64; g, b kept
      {"write mask without blending", D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD,
       D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_ALPHA, 0x40009933, FALSE},
  };
  const std::vector<Vec4> quad = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1},
                                  {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}};
  const struct {
    const char* what;
    std::shared_ptr<sw::Program> ps;
  } shadings[] = {{"one colour", ConstantColorPS()},
                  {"per pixel", PerPixelColorPS(false)},
                  {"per pixel with discard", PerPixelColorPS(true)}};
  MakeTarget(8, 8);
  for (const auto& shading : shadings)
    for (const BlendCase& c : cases) {
      SCOPED_TRACE(shading.what);
      device_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
      UsePrograms(PassThroughVS(), ConstantColorPS(), {1, 0.6f, 0, 1});
      DrawPositions(quad);
      D3D10_BLEND_DESC d = testsupport::BlendDesc(c.src, c.dest, c.op, c.mask);
      d.BlendEnable[0] = c.enable;
      ID3D10BlendState* state = nullptr;
      ASSERT_EQ(device_->CreateBlendState(&d, &state), S_OK);
      device_->OMSetBlendState(Keep(state), nullptr, 0xffffffff);
      UsePrograms(PassThroughVS(), shading.ps, {0.2f, 0.4f, 1, 0.25f});
      DrawPositions(quad);
      std::vector<uint32_t> pixels = ReadBack();
      EXPECT_EQ(pixels[0], c.expected) << c.proves << std::hex << ": got 0x" << pixels[0];
      EXPECT_EQ(pixels[63], c.expected) << c.proves;
    }
}

// With no state objects bound the device draws as the platform's defaults say: the source
// replaces what is there (ONE, ZERO), and counter-clockwise triangles are back faces, culled.
TEST_F(DeviceTest, DefaultStatesReplaceTheTargetAndCullCounterClockwiseTriangles) {
  MakeTarget(8, 8, {0.5f, 0.5f, 0.5f, 0.5f});
  device_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
  device_->RSSetState(nullptr);
  UsePrograms(PassThroughVS(), ConstantColorPS(), {0.2f, 0.4f, 0.6f, 0.8f});
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1},
                 {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}});
  // 0.2, 0.4, 0.6, 0.8 as UNORM8: 51, 102, 153, 204
  const uint32_t replaced = 0xcc996633;
  EXPECT_EQ(ReadBack()[0], replaced) << std::hex << "got 0x" << ReadBack()[0];
  UsePrograms(PassThroughVS(), ConstantColorPS(), {1, 0, 0, 1});
  DrawPositions({{-1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1},
                 {-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}});
  EXPECT_EQ(ReadBack()[0], replaced) << "counter-clockwise triangles are culled by default";
  EXPECT_EQ(ReadBack()[63], replaced);
  // Depth clipping is on: a clockwise quad wholly beyond the far plane (z > w) draws nothing.
  DrawPositions({{-1, -1, 1.5f, 1}, {-1, 1, 1.5f, 1}, {1, 1, 1.5f, 1},
                 {-1, -1, 1.5f, 1}, {1, 1, 1.5f, 1}, {1, -1, 1.5f, 1}});
  EXPECT_EQ(CountNot(ReadBack(), replaced), 0) << "beyond the far plane";

  // With a depth buffer and no depth-stencil state: LESS, and every passing pixel writes its
  // depth. Over a clear to 0.5: 0.75 fails, 0.25 passes and writes, 0.25 again fails (not
  // less), 0.375 fails against the 0.25 written.
  ASSERT_NO_FATAL_FAILURE(BindDepth(8, 8, 0.5f));
  device_->OMSetDepthStencilState(nullptr, 0);
  const struct {
    float z;
    Vec4 color;
    uint32_t expected;
  } draws[] = {{0.75f, {0, 1, 0, 1}, replaced},
               {0.25f, {0, 0, 1, 1}, 0xffff0000u},
               {0.25f, {1, 0, 0, 1}, 0xffff0000u},
               {0.375f, {0, 1, 0, 1}, 0xffff0000u}};
  for (const auto& d : draws) {
    SCOPED_TRACE(d.z);
    UsePrograms(PassThroughVS(), ConstantColorPS(), d.color);
    DrawPositions({{-1, -1, d.z, 1}, {-1, 1, d.z, 1}, {1, 1, d.z, 1},
                   {-1, -1, d.z, 1}, {1, 1, d.z, 1}, {1, -1, d.z, 1}});
    EXPECT_EQ(CountNot(ReadBack(), d.expected), 0);
  }
}

// Perspective-correct colour at a point of NDC, computed in homogeneous space.
Vec4 ExpectedColor(const Vec4 pos[3], const Vec4 color[3], double nx, double ny) {
  // Solve sum b_i (x_i, y_i, w_i) = s (nx, ny, 1) with sum b_i = 1.
  double m[3][3] = {{pos[0][0], pos[1][0], pos[2][0]}, {pos[0][1], pos[1][1], pos[2][1]},
                    {pos[0][3], pos[1][3], pos[2][3]}};
  auto det3 = [](double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double d = det3(m), u[3], r[3] = {nx, ny, 1}, sum = 0;
  for (int i = 0; i < 3; ++i) {
    double c[3][3];
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) c[row][col] = col == i ? r[row] : m[row][col];
    u[i] = det3(c) / d;
    sum += u[i];
  }
  Vec4 out{};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) out[k] += float(u[i] / sum * color[i][k]);
  return out;
}

// Perspective-correct unless the input is noperspective, then linear in screen space: the
// same weights with every w taken as 1 at the projected corners. Both through a program run
// per pixel and through one that only copies its input (which the merger may fill directly).
TEST_F(DeviceTest, VertexColoursInterpolatePerspectiveCorrectly) {
  const UINT w = 64, h = 64;
  // Very different w at the three corners, so affine interpolation would be visibly wrong;
  // in the second triangle w changes along x alone.
  const Vec4 corners[2][3] = {{{-1, -1, 0.1f, 1}, {0, 4, 2, 4}, {0.25f, -0.25f, 0.1f, 0.25f}},
                              {{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {4, 0, 2, 4}}};
  const Vec4 color[3] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}};
  std::vector<D3D10_INPUT_ELEMENT_DESC> layout = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}};
  const struct {
    const char* what;
    bool copies;
    sw::Interpolation mode;
    int triangle;
  } cases[] = {{"perspective", false, sw::Interpolation::Linear, 0},
               {"perspective, copied", true, sw::Interpolation::Linear, 0},
               {"noperspective", false, sw::Interpolation::NoPerspective, 0},
               {"noperspective, copied", true, sw::Interpolation::NoPerspective, 0},
               {"w along x alone", false, sw::Interpolation::Linear, 1},
               {"w along x alone, copied", true, sw::Interpolation::Linear, 1}};
  MakeTarget(w, h);
  SetRasterizer(D3D10_CULL_NONE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec4* pos = corners[c.triangle];
    Vec4 projected[3];
    for (int i = 0; i < 3; ++i) projected[i] = {pos[i][0] / pos[i][3], pos[i][1] / pos[i][3], 0, 1};
    struct Vertex {
      Vec4 pos, color;
    } vertices[3] = {{pos[0], color[0]}, {pos[1], color[1]}, {pos[2], color[2]}};
    auto ps = InterpolatedColorPS();
    ps->inputs[0].interpolation = c.mode;
    if (c.copies)
      for (uint32_t k = 0; k < 4; ++k) ps->passThrough.push_back({0, k, 3, k});
    UsePrograms(ColorVS(), ps);
    UseVertices(layout, vertices, sizeof vertices, sizeof(Vertex));
    const float clear[4] = {0, 0, 0, 0};
    device_->ClearRenderTargetView(view_, clear);
    device_->Draw(3, 0);
    std::vector<uint32_t> pixels = ReadBack();
    const Vec4* weights = c.mode == sw::Interpolation::Linear ? pos : projected;
    int checked = 0;
    for (UINT y = 0; y < h; y += 3)
      for (UINT x = 0; x < w; x += 3) {
        uint32_t p = pixels[y * w + x];
        if (p == 0) continue;
        Vec4 e = ExpectedColor(weights, color, (x + 0.5) * 2 / w - 1, 1 - (y + 0.5) * 2 / h);
        ASSERT_NEAR(Red(p), e[0] * 255, 1.5) << "(" << x << ", " << y << ")";
        ASSERT_NEAR(Green(p), e[1] * 255, 1.5) << "(" << x << ", " << y << ")";
        ASSERT_NEAR(Blue(p), e[2] * 255, 1.5) << "(" << x << ", " << y << ")";
        ASSERT_NEAR(Alpha(p), e[3] * 255, 1.5) << "(" << x << ", " << y << ")";
        ++checked;
      }
    EXPECT_GT(checked, 30);
  }
}

TEST_F(DeviceTest, PixelPositionIsThePixelCentreAndDiscardKeepsTheTarget) {
  MakeTarget(40, 20, {0, 0, 1, 1});
  UsePrograms(PassThroughVS(), PositionPS(/*discardLeftOf=*/10));
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}});
  std::vector<uint32_t> pixels = ReadBack();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t p = pixels[y * 40 + x];
      if (x < 10) {
        ASSERT_EQ(p, 0xffff0000u) << "discarded pixel (" << x << ", " << y << ") was written";
      } else {
        // The programme writes (centre + 0.25) / 255, which converts to x + 1 for a centre at
        // x + 0.5.
        ASSERT_EQ(Red(p), x + 1) << "pixel (" << x << ", " << y << ")";
        ASSERT_EQ(Green(p), y + 1) << "pixel (" << x << ", " << y << ")";
      }
    }
}

// A discarded pixel writes no target: with two targets bound, the left four columns keep
// both clears, the rest take the program's red and green.
TEST_F(DeviceTest, DiscardKeepsEveryTarget) {
  MakeTarget(8, 8, {0, 0, 1, 1});
  ID3D10Texture2D* second = Keep(testsupport::MakeTexture(device_, 8, 8));
  ASSERT_NE(second, nullptr);
  ID3D10RenderTargetView* views[2] = {view_, nullptr};
  ASSERT_EQ(device_->CreateRenderTargetView(second, nullptr, &views[1]), S_OK);
  Keep(views[1]);
  device_->OMSetRenderTargets(2, views, nullptr);
  const float blue[4] = {0, 0, 1, 1};
  device_->ClearRenderTargetView(views[1], blue);
  auto ps = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    for (int i = 0; i < b.count; ++i) {
      for (int c = 0; c < 4; ++c) {
        b.output[0][c][i] = c == 0 || c == 3 ? 1.0f : 0.0f;
        b.output[1][c][i] = c == 1 || c == 3 ? 1.0f : 0.0f;
      }
      if (b.input[0][0][i] < 4) b.discarded[i] = true;
    }
  });
  ps->stage = sw::ShaderStage::Pixel;
  ps->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  ps->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target),
                 Element("SV_Target", 1, 4, sw::SystemValue::Target, 1)};
  ps->usesDiscard = true;
  UsePrograms(PassThroughVS(), ps);
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}});
  const struct {
    const char* target;
    std::vector<uint32_t> pixels;
    uint32_t written;
  } targets[] = {{"target 0", ReadBack(), 0xff0000ffu}, {"target 1", ReadTexture(device_, second), 0xff00ff00u}};
  for (const auto& t : targets) {
    ASSERT_EQ(t.pixels.size(), 64u);
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        wrong += t.pixels[size_t(y * 8 + x)] != (x < 4 ? 0xffff0000u : t.written);
    EXPECT_EQ(wrong, 0) << t.target;
  }
}

// A draw whose pixel program fails to allocate partway keeps what it drew before (the
// platform leaves such a draw's pixels undefined) and still records it: a clear to the colour
// the target had refills those pixels too, every one of them back to the clear colour.
TEST_F(DeviceTest, AClearAfterADrawThatRanOutOfMemoryFillsWhatItDrew) {
  MakeTarget(16, 16);
  int runs = 0;
  auto ps = std::make_shared<LambdaProgram>([&runs](sw::ShaderBatch& b, const std::byte*) {
    if (++runs == 3) throw std::bad_alloc();
    for (int i = 0; i < b.count; ++i) {
      b.output[0][0][i] = b.output[0][3][i] = 1;
      b.output[0][1][i] = b.output[0][2][i] = 0;
    }
  });
  ps->stage = sw::ShaderStage::Pixel;
  ps->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  ps->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  UsePrograms(PassThroughVS(), ps);
  DrawPositions({{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}});
  ASSERT_EQ(runs, 3) << "the draw did not reach the failing run";
  ASSERT_GT(CountNot(ReadBack(), 0), 0) << "nothing drawn before the failing run";
  const float clear[4] = {0, 0, 0, 0};
  device_->ClearRenderTargetView(view_, clear);
  EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "pixels the clear left";
}

struct LayoutCase {
  const char* proves;
  std::vector<D3D10_INPUT_ELEMENT_DESC> elements;
  HRESULT expected;
};

TEST_F(DeviceTest, InputLayoutsAreCheckedAgainstTheVertexSignature) {
  const auto position = [](const char* name, DXGI_FORMAT f, UINT index = 0) {
    return D3D10_INPUT_ELEMENT_DESC{name, index, f, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
  };
  const LayoutCase cases[] = {
      {"exact element", {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT)}, S_OK},
      {"semantics compare case-insensitively", {position("position", DXGI_FORMAT_R32G32_FLOAT)}, S_OK},
      {"unorm bytes feed a float input", {position("POSITION", DXGI_FORMAT_R8G8B8A8_UNORM)}, S_OK},
      {"extra elements are fine",
       {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT, D3D10_INPUT_PER_VERTEX_DATA, 0}},
       S_OK},
      {"missing semantic", {position("COLOR", DXGI_FORMAT_R32G32B32_FLOAT)}, E_INVALIDARG},
      {"wrong semantic index", {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT, 1)}, E_INVALIDARG},
      {"integers cannot feed a float input", {position("POSITION", DXGI_FORMAT_R32G32B32_SINT)}, E_INVALIDARG},
      {"unsupported format", {position("POSITION", DXGI_FORMAT_R16G16_FLOAT)}, E_INVALIDARG},
      {"one semantic at two indices, the higher first",
       {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
        position("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT, 1),
        position("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT, 0)},
       S_OK},
      {"the same semantic twice",
       {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT), position("POSITION", DXGI_FORMAT_R32G32_FLOAT)},
       E_INVALIDARG},
      {"no elements", {}, E_INVALIDARG},
      {"a step rate for per-vertex data",
       {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 1}},
       E_INVALIDARG},
      {"an extra element with an empty semantic name",
       {position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
        {"", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT, D3D10_INPUT_PER_VERTEX_DATA, 0}},
       E_INVALIDARG},
      {"per-instance data",
       {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_INSTANCE_DATA, 1}},
       E_INVALIDARG},
  };
  std::vector<std::byte> signature = sw::EncodeSignature(PassThroughVS()->inputs);
  for (const LayoutCase& c : cases) {
    ID3D10InputLayout* layout = reinterpret_cast<ID3D10InputLayout*>(this);
    HRESULT hr = device_->CreateInputLayout(c.elements.data(), UINT(c.elements.size()),
                                            signature.data(), signature.size(), &layout);
    EXPECT_EQ(hr, c.expected) << c.proves;
    EXPECT_EQ(layout != nullptr, SUCCEEDED(hr)) << c.proves << ": out pointer on failure";
    if (layout) layout->Release();
  }
  // Integer inputs take their own kind of integer only.
  const struct {
    sw::ComponentType input;
    DXGI_FORMAT format;
    HRESULT expected;
  } integers[] = {{sw::ComponentType::Int, DXGI_FORMAT_R32G32B32_SINT, S_OK},
                  {sw::ComponentType::Int, DXGI_FORMAT_R32G32B32_UINT, E_INVALIDARG},
                  {sw::ComponentType::Uint, DXGI_FORMAT_R32G32B32_UINT, S_OK},
                  {sw::ComponentType::Uint, DXGI_FORMAT_R32G32B32_SINT, E_INVALIDARG}};
  for (const auto& c : integers) {
    sw::Signature inputs = PassThroughVS()->inputs;
    inputs[0].type = c.input;
    const std::vector<std::byte> typed = sw::EncodeSignature(inputs);
    const D3D10_INPUT_ELEMENT_DESC element = position("POSITION", c.format);
    ID3D10InputLayout* layout = nullptr;
    EXPECT_EQ(device_->CreateInputLayout(&element, 1, typed.data(), typed.size(), &layout), c.expected)
        << "input type " << int(c.input) << ", format " << int(c.format);
    if (layout) layout->Release();
  }
  D3D10_INPUT_ELEMENT_DESC e = position("POSITION", DXGI_FORMAT_R32G32B32_FLOAT);
  ID3D10InputLayout* layout = nullptr;
  const char junk[] = "not a signature";
  EXPECT_EQ(device_->CreateInputLayout(&e, 1, junk, sizeof junk, &layout), E_INVALIDARG);
  EXPECT_EQ(device_->CreateInputLayout(&e, 1, signature.data(), signature.size() - 1, &layout),
            E_INVALIDARG) << "truncated signature";
}

TEST_F(DeviceTest, MissingComponentsReadZeroAndWReadsOne) {
  MakeTarget(4, 4);
  UsePrograms(ColorVS(), InterpolatedColorPS());
  struct Vertex {
    float pos[4];
    float rg[2];
  } v[3] = {{{-1, -1, 0, 1}, {0.2f, 0.6f}}, {{-1, 3, 0, 1}, {0.2f, 0.6f}}, {{3, -1, 0, 1}, {0.2f, 0.6f}}};
  SetRasterizer(D3D10_CULL_NONE);
  UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
               {"COLOR", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
              v, sizeof v, sizeof(Vertex));
  device_->Draw(3, 0);
  // (0.2, 0.6, 0, 1) -> 51, 153, 0, 255
  for (uint32_t p : ReadBack()) ASSERT_EQ(p, 0xff009933u);
}

// A point has one vertex: whatever the interpolation mode, the pixel reads that vertex's
// values, also where w is not 1.
TEST_F(DeviceTest, APointCarriesItsVertexsValuesInEveryInterpolationMode) {
  const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  for (sw::Interpolation mode : {sw::Interpolation::Linear, sw::Interpolation::NoPerspective,
                                 sw::Interpolation::Constant}) {
    SCOPED_TRACE(int(mode));
    MakeTarget(4, 4);
    auto ps = InterpolatedColorPS();
    ps->inputs[0].interpolation = mode;
    UsePrograms(ColorVS(), ps);
    // The centre of pixel (1, 2), at w = 2.
    struct Vertex {
      float pos[4];
      float colour[4];
    } v = {{(1.5f / 2 - 1) * 2, (1 - 2.5f / 2) * 2, 0.5f, 2}, {}};
    std::copy(colour, colour + 4, v.colour);
    UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                &v, sizeof v, sizeof v);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    device_->Draw(1, 0);
    uint32_t expected = 0;
    for (int k = 0; k < 4; ++k) expected |= uint32_t(colour[k] * 255.0f + 0.5f) << (8 * k);
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(pixels[2 * 4 + 1], expected);
    EXPECT_EQ(CountNot(pixels, 0), 1);
  }
}

// Integer inputs are filled as float ones are, in integers: the components the format lacks
// read 0, and w reads the integer 1. The vertex program writes each component / 4 as the
// colour.
TEST_F(DeviceTest, IntegerInputsReadMissingComponentsAsZeroAndWAsOne) {
  struct Case {
    DXGI_FORMAT format;
    sw::ComponentType type;
    int components;
  };
  const Case cases[] = {{DXGI_FORMAT_R32_SINT, sw::ComponentType::Int, 1},
                        {DXGI_FORMAT_R32G32_SINT, sw::ComponentType::Int, 2},
                        {DXGI_FORMAT_R32G32B32_UINT, sw::ComponentType::Uint, 3},
                        {DXGI_FORMAT_R32G32_UINT, sw::ComponentType::Uint, 2}};
  const int32_t stored[4] = {2, 3, 1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    MakeTarget(4, 4);
    auto vs = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
      Copy(b, 0, 0);
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < b.count; ++i) {
          int32_t v;
          std::memcpy(&v, &b.input[1][k][i], 4);
          b.output[5][k][i] = float(v) / 4;
        }
    });
    vs->stage = sw::ShaderStage::Vertex;
    sw::SignatureElement index = Element("INDEX", 1);
    index.type = c.type;
    vs->inputs = {Element("POSITION", 0), index};
    vs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("COLOR", 5)};
    UsePrograms(vs, InterpolatedColorPS());
    SetRasterizer(D3D10_CULL_NONE);
    struct Vertex {
      float pos[4];
      int32_t index[4];
    } v[3] = {{{-1, -1, 0, 1}, {}}, {{-1, 3, 0, 1}, {}}, {{3, -1, 0, 1}, {}}};
    for (Vertex& vertex : v) std::copy(stored, stored + 4, vertex.index);
    UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"INDEX", 0, c.format, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                v, sizeof v, sizeof(Vertex));
    device_->Draw(3, 0);
    uint32_t expected = 0;
    for (int k = 0; k < 4; ++k) {
      const int value = k < c.components ? stored[k] : k == 3 ? 1 : 0;
      expected |= uint32_t(value / 4.0f * 255.0f + 0.5f) << (8 * k);
    }
    EXPECT_EQ(ReadBack()[5], expected);
  }
}

// Colours of four bytes: R8G8B8A8 holds red first, B8G8R8A8 blue first; both read as
// (r, g, b, a) = byte / 255 in the program.
TEST_F(DeviceTest, ByteColoursReadInTheirFormatsOrder) {
  const struct {
    DXGI_FORMAT format;
    uint8_t bytes[4];
  } cases[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, {51, 102, 204, 255}},
               {DXGI_FORMAT_B8G8R8A8_UNORM, {204, 102, 51, 255}}};
  for (const auto& c : cases) {
    MakeTarget(4, 4);
    UsePrograms(ColorVS(), InterpolatedColorPS());
    SetRasterizer(D3D10_CULL_NONE);
    struct Vertex {
      float pos[4];
      uint8_t color[4];
    } v[3] = {{{-1, -1, 0, 1}, {}}, {{-1, 3, 0, 1}, {}}, {{3, -1, 0, 1}, {}}};
    for (Vertex& vertex : v) std::copy(c.bytes, c.bytes + 4, vertex.color);
    UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"COLOR", 0, c.format, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                v, sizeof v, sizeof(Vertex));
    device_->Draw(3, 0);
    // red 51, green 102, blue 204, alpha 255 in the target's R, G, B, A bytes
    for (uint32_t p : ReadBack()) ASSERT_EQ(p, 0xffcc6633u) << "format " << c.format;
  }
}

// The vertex program reads POSITION and COLOR; the layout holds them in the other order with
// an element the program never reads between them, and feeds COLOR from shorter formats.
TEST_F(DeviceTest, ASubsetOfTheLayoutInAnyOrderFeedsTheInputsAndMissingComponentsDefault) {
  struct Case {
    const char* proves;
    DXGI_FORMAT format;
    int components;
  };
  const Case cases[] = {
      {"one float: y and z read 0, w reads 1", DXGI_FORMAT_R32_FLOAT, 1},
      {"two floats: z reads 0, w reads 1", DXGI_FORMAT_R32G32_FLOAT, 2},
      {"three floats: w reads 1", DXGI_FORMAT_R32G32B32_FLOAT, 3},
      {"four floats: all read as stored", DXGI_FORMAT_R32G32B32A32_FLOAT, 4},
  };
  const float stored[4] = {0.2f, 0.6f, 0.8f, 0.4f};
  for (const Case& c : cases) {
    MakeTarget(4, 4);
    UsePrograms(ColorVS(), InterpolatedColorPS());
    SetRasterizer(D3D10_CULL_NONE);
    struct Vertex {
      float color[4];
      float texcoord[2];
      float pos[4];
    } v[3] = {{{}, {9, 9}, {-1, -1, 0, 1}}, {{}, {9, 9}, {-1, 3, 0, 1}}, {{}, {9, 9}, {3, -1, 0, 1}}};
    for (Vertex& vertex : v) std::copy(stored, stored + 4, vertex.color);
    UseVertices({{"COLOR", 0, c.format, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 24, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                v, sizeof v, sizeof(Vertex));
    device_->Draw(3, 0);
    uint32_t expected = 0;
    for (int k = 0; k < 4; ++k) {
      const float value = k < c.components ? stored[k] : k == 3 ? 1.0f : 0.0f;
      expected |= uint32_t(value * 255.0f + 0.5f) << (8 * k);
    }
    std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(pixels[5], expected) << c.proves;
  }
}

// A vertex buffer bound at an offset at or past its end holds no vertices: every element reads
// 0, w too, so the triangle is clipped away whole. However far past the end, nothing is read
// from beyond the buffer.
TEST_F(DeviceTest, AVertexBufferOffsetPastItsEndReadsZeros) {
  for (UINT offset : {48u, 112u, 0x7ffffff0u, 0xfffffff0u}) {
    MakeTarget(4, 4);
    UsePrograms(PassThroughVS(), ConstantColorPS(), {1, 0, 0, 1});
    SetRasterizer(D3D10_CULL_NONE);
    const Vec4 positions[3] = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};
    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    UseVertices({e}, positions, sizeof positions, sizeof(Vec4));
    ID3D10Buffer* vb = nullptr;
    device_->IAGetVertexBuffers(0, 1, &vb, nullptr, nullptr);
    ASSERT_NE(vb, nullptr);
    const UINT stride = sizeof(Vec4);
    device_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    vb->Release();
    device_->Draw(3, 0);
    EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "offset " << offset;
  }
  // An element that begins inside the buffer and ends past it reads zeros too: from byte 40
  // of 48, the first vertex's float4 would take the last vertex's z and w and 8 bytes more.
  float first[4] = {-1, -1, -1, -1};
  auto vs = std::make_shared<LambdaProgram>([&first](sw::ShaderBatch& b, const std::byte*) {
    for (int c = 0; c < 4; ++c) first[c] = b.input[0][c][0];
    Copy(b, 0, 2);
  });
  vs->stage = sw::ShaderStage::Vertex;
  vs->inputs = {Element("POSITION", 0)};
  vs->outputs = {Element("SV_Position", 2, 4, sw::SystemValue::Position)};
  UsePrograms(vs, ConstantColorPS(), {1, 0, 0, 1});
  const Vec4 positions[3] = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};
  UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0}},
              positions, sizeof positions, sizeof(Vec4));
  ID3D10Buffer* vb = nullptr;
  device_->IAGetVertexBuffers(0, 1, &vb, nullptr, nullptr);
  ASSERT_NE(vb, nullptr);
  const UINT stride = sizeof(Vec4), offset = 40;
  device_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
  vb->Release();
  device_->Draw(3, 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(first[c], 0.0f) << "component " << c;
}

// Clip and cull distances are known by their semantic, whatever the program marks: a clip
// distance below 0 at a pixel centre leaves the pixel undrawn, a cull distance below 0 at every
// vertex drops the triangle. Index 0 and index 1 are both distances, in any case of letters.
// The vertex program's distance k is x, -x or y of the position, or -1; the triangle covers
// the 4 x 4 target, and the pixel centres lie at +-0.25 and +-0.75, clear of 0.
TEST_F(DeviceTest, ClipAndCullDistancesAreKnownByTheirSemantics) {
  enum Value { X, MinusX, Y, MinusOne };
  struct Distance {
    const char* name;
    uint32_t index;
    Value value;
  };
  struct Case {
    const char* what;
    std::vector<Distance> distances;
    bool (*drawn)(double x, double y);  // at a pixel centre, in normalised coordinates
  };
  const Case cases[] = {
      {"SV_ClipDistance0 clips", {{"SV_ClipDistance", 0, X}}, [](double x, double) { return x >= 0; }},
      {"SV_ClipDistance1 clips", {{"SV_ClipDistance", 1, X}}, [](double x, double) { return x >= 0; }},
      {"sv_clipdistance1 clips", {{"sv_clipdistance", 1, MinusX}},
       [](double x, double) { return x < 0; }},
      {"both registers clip", {{"SV_ClipDistance", 0, X}, {"SV_ClipDistance", 1, Y}},
       [](double x, double y) { return x >= 0 && y >= 0; }},
      {"SV_CullDistance1 below 0 everywhere culls", {{"SV_CullDistance", 1, MinusOne}},
       [](double, double) { return false; }},
      {"SV_CullDistance1 below 0 at two corners keeps all", {{"SV_CullDistance", 1, X}},
       [](double, double) { return true; }},
      {"a third index is no distance", {{"SV_ClipDistance", 2, MinusOne}},
       [](double, double) { return true; }},
      {"beside a clip distance, the cull distance is its own", {{"SV_CullDistance", 0, MinusOne},
                                                                {"SV_ClipDistance", 0, X}},
       [](double, double) { return false; }},
      {"beside a cull distance, the clip distance is its own", {{"SV_CullDistance", 0, MinusX},
                                                                {"SV_ClipDistance", 1, Y}},
       [](double, double y) { return y >= 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTarget(4, 4);
    const std::vector<Distance> distances = c.distances;
    auto vs = std::make_shared<LambdaProgram>([distances](sw::ShaderBatch& b, const std::byte*) {
      Copy(b, 0, 2);
      for (size_t k = 0; k < distances.size(); ++k)
        for (int i = 0; i < b.count; ++i) {
          const float x = b.input[0][0][i], y = b.input[0][1][i];
          const Value v = distances[k].value;
          b.output[3 + k][0][i] = v == X ? x : v == MinusX ? -x : v == Y ? y : -1.0f;
        }
    });
    vs->stage = sw::ShaderStage::Vertex;
    vs->inputs = {Element("POSITION", 0)};
    vs->outputs = {Element("SV_Position", 2, 4, sw::SystemValue::Position)};
    for (size_t k = 0; k < distances.size(); ++k)
      vs->outputs.push_back(Element(distances[k].name, uint32_t(3 + k), 1, sw::SystemValue::None,
                                    distances[k].index));
    UsePrograms(vs, ConstantColorPS(), {1, 0, 0, 1});
    SetRasterizer(D3D10_CULL_NONE);
    DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
    const std::vector<uint32_t> pixels = ReadBack();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t want = c.drawn((x + 0.5) / 2 - 1, 1 - (y + 0.5) / 2) ? 0xff0000ffu : 0u;
        EXPECT_EQ(pixels[size_t(y) * 4 + x], want) << "pixel " << x << ", " << y;
      }
  }
}

// D3D10_APPEND_ALIGNED_ELEMENT places an element after the previous element of its own input
// slot: COLOR, alone in slot 1, and POSITION after it in slot 0 both start at byte 0 of their
// slot's vertex, whatever the other slot holds.
TEST_F(DeviceTest, AppendAlignedOffsetsCountWithinEachSlot) {
  MakeTarget(4, 4);
  UsePrograms(ColorVS(), InterpolatedColorPS());
  SetRasterizer(D3D10_CULL_NONE);
  // Each vertex's position, then four floats the layout does not name.
  const float positions[3][8] = {{-1, -1, 0, 1, 5, 5, 0, 1},
                                 {-1, 3, 0, 1, 5, 5, 0, 1},
                                 {3, -1, 0, 1, 5, 5, 0, 1}};
  // Each vertex's colour, then four floats the layout does not name.
  const float colours[3][8] = {{0.2f, 0.6f, 0.8f, 0.4f, 1, 1, 1, 1},
                               {0.2f, 0.6f, 0.8f, 0.4f, 1, 1, 1, 1},
                               {0.2f, 0.6f, 0.8f, 0.4f, 1, 1, 1, 1}};
  const D3D10_INPUT_ELEMENT_DESC elements[] = {
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, D3D10_APPEND_ALIGNED_ELEMENT,
       D3D10_INPUT_PER_VERTEX_DATA, 0},
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
       D3D10_INPUT_PER_VERTEX_DATA, 0}};
  std::vector<std::byte> signature = sw::EncodeSignature(ColorVS()->inputs);
  ID3D10InputLayout* layout = nullptr;
  ASSERT_EQ(device_->CreateInputLayout(elements, 2, signature.data(), signature.size(), &layout),
            S_OK);
  device_->IASetInputLayout(Keep(layout));
  ID3D10Buffer* buffers[2] = {MakeBuffer(positions, sizeof positions, D3D10_BIND_VERTEX_BUFFER),
                              MakeBuffer(colours, sizeof colours, D3D10_BIND_VERTEX_BUFFER)};
  const UINT strides[2] = {sizeof positions[0], sizeof colours[0]}, offsets[2] = {0, 0};
  device_->IASetVertexBuffers(0, 2, buffers, strides, offsets);
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  device_->Draw(3, 0);
  uint32_t expected = 0;
  for (int k = 0; k < 4; ++k) expected |= uint32_t(colours[0][k] * 255.0f + 0.5f) << (8 * k);
  int wrong = 0;
  for (uint32_t p : ReadBack()) wrong += p != expected;
  EXPECT_EQ(wrong, 0) << "pixels not covered in the colour from the start of slot 1's vertex";
}

// An element after one of two floats starts 8 bytes on: COLOR (R32G32) at byte 0, POSITION
// appended after it at byte 8 of a 24-byte vertex.
TEST_F(DeviceTest, AppendAlignedFollowsTheElementBeforeBySize) {
  MakeTarget(4, 4);
  UsePrograms(ColorVS(), InterpolatedColorPS());
  SetRasterizer(D3D10_CULL_NONE);
  struct Vertex {
    float rg[2];
    float pos[4];
  } v[3] = {{{0.2f, 0.6f}, {-1, -1, 0, 1}}, {{0.2f, 0.6f}, {-1, 3, 0, 1}}, {{0.2f, 0.6f}, {3, -1, 0, 1}}};
  UseVertices({{"COLOR", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
               {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
                D3D10_INPUT_PER_VERTEX_DATA, 0}},
              v, sizeof v, sizeof(Vertex));
  device_->Draw(3, 0);
  // (0.2, 0.6, 0, 1) -> 51, 153, 0, 255
  for (uint32_t p : ReadBack()) ASSERT_EQ(p, 0xff009933u);
}

// A vertex program of generated inputs alone needs no layout: SV_VertexID counts the draw's
// vertices from 0 and SV_InstanceID is 0 in a draw without instances, both integers.
TEST_F(DeviceTest, GeneratedVertexInputsNeedNoLayoutAndCountFromZero) {
  MakeTarget(4, 4);
  std::vector<uint32_t> vertexIds, instanceIds;
  auto vs = std::make_shared<LambdaProgram>([&](sw::ShaderBatch& b, const std::byte*) {
    for (int i = 0; i < b.count; ++i) {
      uint32_t id, instance;
      std::memcpy(&id, &b.input[0][0][i], 4);
      std::memcpy(&instance, &b.input[1][0][i], 4);
      vertexIds.push_back(id);
      instanceIds.push_back(instance);
      for (int c = 0; c < 4; ++c) b.output[2][c][i] = c == 3 ? 1.0f : 0.0f;
    }
  });
  vs->stage = sw::ShaderStage::Vertex;
  vs->inputs = {Element("SV_VertexID", 0, 1, sw::SystemValue::VertexID),
                Element("SV_InstanceID", 1, 1, sw::SystemValue::InstanceID)};
  vs->inputs[0].type = vs->inputs[1].type = sw::ComponentType::Uint;
  vs->outputs = {Element("SV_Position", 2, 4, sw::SystemValue::Position)};
  UsePrograms(vs, ConstantColorPS());
  device_->IASetInputLayout(nullptr);
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  device_->Draw(6, 0);
  EXPECT_EQ(vertexIds, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(instanceIds, std::vector<uint32_t>(6, 0));
}

// A write mask keeps the components it leaves out in targets of 32-bit components too: over
// a clear to (0.1, 0.2, 0.3, 0.4), red and green written as 0.5 and 0.6.
TEST_F(DeviceTest, AWriteMaskKeepsComponentsOfAFloatTarget) {
  MakeTarget(4, 4);
  const float clear[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  ID3D10Texture2D* floats = BindFormatTarget(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, clear);
  ASSERT_NE(floats, nullptr);
  D3D10_BLEND_DESC d = testsupport::BlendDesc(D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD,
                                              D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_GREEN);
  d.BlendEnable[0] = FALSE;
  ID3D10BlendState* state = nullptr;
  ASSERT_EQ(device_->CreateBlendState(&d, &state), S_OK);
  device_->OMSetBlendState(Keep(state), nullptr, 0xffffffff);
  UsePrograms(PassThroughVS(), ConstantColorPS(), {0.5f, 0.6f, 0.7f, 0.8f});
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
  const std::vector<std::byte> bytes = testsupport::ReadTextureBytes(device_, floats, 16);
  ASSERT_EQ(bytes.size(), 16u * 16);
  const float expected[4] = {0.5f, 0.6f, 0.3f, 0.4f};
  for (size_t p = 0; p < 16; ++p) {
    float got[4];
    std::memcpy(got, &bytes[p * 16], 16);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], expected[c]) << "pixel " << p << ", component " << c;
  }
}

// A program that takes derivatives runs on 2 x 2 quads aligned to even pixel coordinates,
// each as its top row then its bottom row: every lane's quad starts at an even x and y, and
// its four lanes are the quad's four pixels. The triangle's rows start at odd and even x.
TEST_F(DeviceTest, DerivativeQuadsAreAlignedToEvenPixels) {
  MakeTarget(16, 16);
  auto ps = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    for (int i = 0; i < b.count; ++i) {
      const int q = i & ~3;
      const float x0 = b.input[0][0][q] - 0.5f, y0 = b.input[0][1][q] - 0.5f;
      const float x = b.input[0][0][i] - 0.5f, y = b.input[0][1][i] - 0.5f;
      const bool aligned = std::fmod(x0, 2.0f) == 0 && std::fmod(y0, 2.0f) == 0 &&
                           x == x0 + float(i & 1) && y == y0 + float((i >> 1) & 1);
      for (int c = 0; c < 4; ++c) b.output[0][c][i] = c == 3 || (c == 0) == aligned ? 1.0f : 0.0f;
    }
  });
  ps->stage = sw::ShaderStage::Pixel;
  ps->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  ps->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target)};
  ps->usesDerivatives = true;
  UsePrograms(PassThroughVS(), ps);
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions({{-0.9f, -0.8f, 0, 1}, {0.1f, 0.9f, 0, 1}, {0.85f, -0.3f, 0, 1}});
  const std::vector<uint32_t> pixels = ReadBack();
  ASSERT_GT(CountNot(pixels, 0), 40);
  EXPECT_EQ(CountNot(pixels, 0), int(std::count(pixels.begin(), pixels.end(), 0xff0000ffu)))
      << "pixels whose quad was not aligned";
}

// A target's format without alpha reads alpha 1 for blending: into R32_FLOAT, DEST_ALPHA
// times the source 0.5 is 0.5, and INV_DEST_ALPHA times the destination 0.25 is 0.
TEST_F(DeviceTest, ATargetWithoutAlphaBlendsWithDestinationAlphaOne) {
  MakeTarget(4, 4);
  const float clear[4] = {0.25f, 0, 0, 0};
  ID3D10Texture2D* red = BindFormatTarget(4, 4, DXGI_FORMAT_R32_FLOAT, clear);
  ASSERT_NE(red, nullptr);
  SetBlend(D3D10_BLEND_DEST_ALPHA, D3D10_BLEND_INV_DEST_ALPHA, D3D10_BLEND_OP_ADD);
  UsePrograms(PassThroughVS(), ConstantColorPS(), {0.5f, 0, 0, 0});
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
  const std::vector<std::byte> bytes = testsupport::ReadTextureBytes(device_, red, 4);
  ASSERT_EQ(bytes.size(), 16u * 4);
  for (size_t p = 0; p < 16; ++p) {
    float got;
    std::memcpy(&got, &bytes[p * 4], 4);
    EXPECT_EQ(got, 0.5f) << "pixel " << p;
  }
}

// A pixel program's depth output replaces the interpolated depth in the test, whether it
// says so by its system value or by its name alone: over a clear to 0.5 under LESS, a quad
// at z = 0 writing 0.75 fails, one at z = 0.9 writing 0.25 passes.
TEST_F(DeviceTest, ADepthOutputReplacesTheInterpolatedDepth) {
  MakeTarget(4, 4);
  SetRasterizer(D3D10_CULL_NONE);
  for (sw::SystemValue sv : {sw::SystemValue::Depth, sw::SystemValue::None}) {
    SCOPED_TRACE(sv == sw::SystemValue::None ? "by name" : "by system value");
    ASSERT_NO_FATAL_FAILURE(BindDepth(4, 4, 0.5f));
    const struct {
      float z, written;
      uint32_t expected;
    } draws[] = {{0, 0.75f, 0}, {0.9f, 0.25f, 0xff0000ffu}};
    for (const auto& d : draws) {
      const float written = d.written;
      auto ps = std::make_shared<LambdaProgram>([written](sw::ShaderBatch& b, const std::byte*) {
        for (int i = 0; i < b.count; ++i) {
          for (int c = 0; c < 4; ++c) b.output[0][c][i] = c == 0 || c == 3 ? 1.0f : 0.0f;
          b.output[1][0][i] = written;
        }
      });
      ps->stage = sw::ShaderStage::Pixel;
      ps->outputs = {Element("SV_Target", 0, 4, sw::SystemValue::Target), Element("SV_Depth", 1, 1, sv)};
      UsePrograms(PassThroughVS(), ps);
      DrawPositions({{-1, -1, d.z, 1}, {-1, 1, d.z, 1}, {1, 1, d.z, 1},
                     {-1, -1, d.z, 1}, {1, 1, d.z, 1}, {1, -1, d.z, 1}});
      EXPECT_EQ(CountNot(ReadBack(), d.expected), 0) << "z " << d.z << ", depth written " << d.written;
    }
    const float clear[4] = {0, 0, 0, 0};
    device_->ClearRenderTargetView(view_, clear);
  }
}

// A pixel program that only copies its inputs is depth-tested as any other: behind the
// stored depth it writes nothing, in front it writes its colour.
TEST_F(DeviceTest, AProgramThatOnlyCopiesItsInputsIsStillDepthTested) {
  MakeTarget(4, 4);
  auto ps = InterpolatedColorPS();
  for (uint32_t c = 0; c < 4; ++c) ps->passThrough.push_back({0, c, 3, c});
  UsePrograms(ColorVS(), ps);
  SetRasterizer(D3D10_CULL_NONE);
  ASSERT_NO_FATAL_FAILURE(BindDepth(4, 4, 0.25f));
  for (float z : {0.5f, 0.125f}) {
    SCOPED_TRACE(z);
    struct Vertex {
      float pos[4];
      float colour[4];
    } v[3] = {{{-1, -1, z, 1}, {0.2f, 0.6f, 0.8f, 1}},
              {{-1, 3, z, 1}, {0.2f, 0.6f, 0.8f, 1}},
              {{3, -1, z, 1}, {0.2f, 0.6f, 0.8f, 1}}};
    UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                 {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                v, sizeof v, sizeof(Vertex));
    device_->Draw(3, 0);
    // LESS against 0.25: 0.5 fails everywhere, 0.125 passes: (51, 153, 204, 255).
    const uint32_t want = z < 0.25f ? 0xffcc9933u : 0u;
    for (uint32_t p : ReadBack()) ASSERT_EQ(p, want);
  }
}

// What the getters give back is what was set: a buffer's stride and offset, as many
// viewports and scissor rectangles as were set and zeros past them.
TEST_F(DeviceTest, GettersGiveBackWhatWasSet) {
  ID3D10Buffer* vb = MakeBuffer(nullptr, 64, D3D10_BIND_VERTEX_BUFFER);
  const UINT stride = 20, offset = 8;
  device_->IASetVertexBuffers(3, 1, &vb, &stride, &offset);
  ID3D10Buffer* got = nullptr;
  UINT gotStride = 0, gotOffset = 0;
  device_->IAGetVertexBuffers(3, 1, &got, &gotStride, &gotOffset);
  EXPECT_EQ(got, vb);
  if (got) got->Release();
  EXPECT_EQ(gotStride, stride);
  EXPECT_EQ(gotOffset, offset);
  const D3D10_VIEWPORT two[2] = {{0, 0, 4, 4, 0, 1}, {1, 2, 3, 4, 0.25f, 0.75f}};
  device_->RSSetViewports(2, two);
  device_->RSSetViewports(1, two);
  D3D10_VIEWPORT vps[2];
  UINT n = 2;
  device_->RSGetViewports(&n, vps);
  EXPECT_EQ(vps[0].Width, 4u);
  EXPECT_EQ(vps[1].Width, 0u) << "past the one set";
  const D3D10_RECT rects[2] = {{0, 0, 4, 4}, {1, 1, 2, 2}};
  device_->RSSetScissorRects(2, rects);
  device_->RSSetScissorRects(1, rects);
  D3D10_RECT gotRects[2];
  n = 2;
  device_->RSGetScissorRects(&n, gotRects);
  EXPECT_EQ(gotRects[0].right, 4);
  EXPECT_EQ(gotRects[1].right, 0) << "past the one set";
  // Each slot keeps its own stride and offset.
  ID3D10Buffer* pair[2] = {vb, vb};
  const UINT twoStrides[2] = {12, 24}, twoOffsets[2] = {4, 16};
  device_->IASetVertexBuffers(0, 2, pair, twoStrides, twoOffsets);
  ID3D10Buffer* gotTwo[2] = {};
  UINT gotStrides[2] = {}, gotOffsets[2] = {};
  device_->IAGetVertexBuffers(0, 2, gotTwo, gotStrides, gotOffsets);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(gotTwo[i], vb) << "slot " << i;
    EXPECT_EQ(gotStrides[i], twoStrides[i]) << "slot " << i;
    EXPECT_EQ(gotOffsets[i], twoOffsets[i]) << "slot " << i;
    if (gotTwo[i]) gotTwo[i]->Release();
  }
  // Stream-output targets keep their own offsets.
  ID3D10Buffer* so[2] = {MakeBuffer(nullptr, 64, D3D10_BIND_STREAM_OUTPUT),
                         MakeBuffer(nullptr, 64, D3D10_BIND_STREAM_OUTPUT)};
  const UINT soOffsets[2] = {0, 8};
  device_->SOSetTargets(2, so, soOffsets);
  ID3D10Buffer* gotSo[2] = {};
  UINT gotSoOffsets[2] = {9, 9};
  device_->SOGetTargets(2, gotSo, gotSoOffsets);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(gotSo[i], so[i]) << "stream-output slot " << i;
    EXPECT_EQ(gotSoOffsets[i], soOffsets[i]) << "stream-output slot " << i;
    if (gotSo[i]) gotSo[i]->Release();
  }
  device_->SOSetTargets(0, nullptr, nullptr);
  // Render targets and the depth-stencil view: a null view unbinds the one bound before, and
  // the view comes back without asking for targets.
  MakeTarget(4, 4);
  ASSERT_NO_FATAL_FAILURE(BindDepth(4, 4, 1.0f));
  ID3D10DepthStencilView* dsv = nullptr;
  device_->OMGetRenderTargets(0, nullptr, &dsv);
  EXPECT_NE(dsv, nullptr);
  if (dsv) dsv->Release();
  device_->OMSetRenderTargets(1, &view_, nullptr);
  dsv = reinterpret_cast<ID3D10DepthStencilView*>(this);  // must be overwritten
  ID3D10RenderTargetView* rtv = nullptr;
  device_->OMGetRenderTargets(1, &rtv, &dsv);
  EXPECT_EQ(rtv, view_);
  EXPECT_EQ(dsv, nullptr) << "the depth-stencil view set to null";
  if (rtv) rtv->Release();
  // A clear without a colour does nothing.
  device_->ClearRenderTargetView(view_, nullptr);

  // Slots past the last give nothing back, whatever else is bound.
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  SetRasterizer(D3D10_CULL_NONE);
  const UINT last = D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - 1;
  device_->IASetVertexBuffers(last, 1, &vb, &stride, &offset);
  ID3D10Buffer* ends[2] = {};
  UINT endStrides[2] = {9, 9}, endOffsets[2] = {9, 9};
  device_->IAGetVertexBuffers(last, 2, ends, endStrides, endOffsets);
  EXPECT_EQ(ends[0], vb);
  EXPECT_EQ(ends[1], nullptr);
  EXPECT_EQ(endStrides[1], 0u);
  EXPECT_EQ(endOffsets[1], 0u);
  for (ID3D10Buffer* b : ends)
    if (b) b->Release();
  n = 9;
  device_->RSGetScissorRects(&n, nullptr);
  EXPECT_EQ(n, 1u) << "the count of rectangles set";
  n = 9;
  device_->RSGetViewports(&n, nullptr);
  EXPECT_EQ(n, 1u) << "the count of viewports set";

  // Constant buffers from slot 2 on, in each stage: slots 2 and 3 hold them, slot 1 nothing.
  ID3D10Buffer* constants[2] = {MakeBuffer(nullptr, 16, D3D10_BIND_CONSTANT_BUFFER),
                                MakeBuffer(nullptr, 32, D3D10_BIND_CONSTANT_BUFFER)};
  const struct {
    const char* stage;
    void (STDMETHODCALLTYPE ID3D10Device::*set)(UINT, UINT, ID3D10Buffer* const*);
    void (STDMETHODCALLTYPE ID3D10Device::*get)(UINT, UINT, ID3D10Buffer**);
  } stages[] = {{"VS", &ID3D10Device::VSSetConstantBuffers, &ID3D10Device::VSGetConstantBuffers},
                {"GS", &ID3D10Device::GSSetConstantBuffers, &ID3D10Device::GSGetConstantBuffers},
                {"PS", &ID3D10Device::PSSetConstantBuffers, &ID3D10Device::PSGetConstantBuffers}};
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.stage);
    (device_->*stage.set)(2, 2, constants);
    ID3D10Buffer* bound[3] = {};
    (device_->*stage.get)(1, 3, bound);
    EXPECT_EQ(bound[0], nullptr);
    EXPECT_EQ(bound[1], constants[0]);
    EXPECT_EQ(bound[2], constants[1]);
    for (ID3D10Buffer* b : bound)
      if (b) b->Release();
  }

  // The blend factor and sample mask, the stencil reference.
  const FLOAT factor[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  device_->OMSetBlendState(nullptr, factor, 0x5u);
  FLOAT gotFactor[4] = {};
  UINT sampleMask = 0;
  ID3D10BlendState* blend = nullptr;
  device_->OMGetBlendState(&blend, gotFactor, &sampleMask);
  EXPECT_EQ(blend, nullptr);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(gotFactor[c], factor[c]) << "component " << c;
  EXPECT_EQ(sampleMask, 0x5u);
  device_->OMSetDepthStencilState(nullptr, 0x7fu);
  UINT stencilRef = 0;
  ID3D10DepthStencilState* depthStencil = nullptr;
  device_->OMGetDepthStencilState(&depthStencil, &stencilRef);
  EXPECT_EQ(depthStencil, nullptr);
  EXPECT_EQ(stencilRef, 0x7fu);
}

// OMSetBlendState without a blend factor sets the factor to (1, 1, 1, 1): BLEND_FACTOR then
// keeps the source.
TEST_F(DeviceTest, ANullBlendFactorIsOnes) {
  MakeTarget(4, 4);
  const Vec4 colour = {0.2f, 0.4f, 0.6f, 0.8f};
  UsePrograms(PassThroughVS(), ConstantColorPS(), colour);
  SetRasterizer(D3D10_CULL_NONE);
  SetBlend(D3D10_BLEND_BLEND_FACTOR, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD);
  FLOAT factor[4] = {};
  device_->OMGetBlendState(nullptr, factor, nullptr);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(factor[c], 1.0f) << "channel " << c;
  DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
  uint32_t expected = 0;
  for (int k = 0; k < 4; ++k) expected |= uint32_t(colour[size_t(k)] * 255.0f + 0.5f) << (8 * k);
  EXPECT_EQ(ReadBack()[5], expected);
}

TEST_F(DeviceTest, DrawIsSkippedWhenConstantsAreShort) {
  MakeTarget(8, 8);
  auto ps = ConstantColorPS();
  ps->constantBytes = 32;  // reads two float4s; the fixture binds one
  UsePrograms(PassThroughVS(), ps);
  const std::vector<Vec4> quad = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}};
  DrawPositions(quad);
  EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "a 16-byte buffer cannot feed 32 bytes";
  float two[8] = {0, 1, 0, 1, 0, 0, 0, 0};
  ID3D10Buffer* constants = MakeBuffer(two, 32, D3D10_BIND_CONSTANT_BUFFER);
  device_->PSSetConstantBuffers(0, 1, &constants);
  DrawPositions(quad);
  EXPECT_EQ(ReadBack()[0], 0xff00ff00u);
  // UpdateSubresource rewrites the constants the next draw reads.
  float red[8] = {1, 0, 0, 1, 0, 0, 0, 0};
  device_->UpdateSubresource(constants, 0, nullptr, red, 0, 0);
  DrawPositions(quad);
  EXPECT_EQ(ReadBack()[0], 0xff0000ffu);
}

TEST_F(DeviceTest, UnlinkedPixelInputSkipsTheDraw) {
  MakeTarget(8, 8);
  UsePrograms(PassThroughVS(), InterpolatedColorPS());  // reads COLOR; the VS writes none
  DrawPositions({{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}});
  EXPECT_EQ(CountNot(ReadBack(), 0), 0);
}

}  // namespace
}  // namespace devtest
