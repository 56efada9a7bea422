// Stream output: what geometry shaders made with a declaration write to the buffers bound with
// SOSetTargets, read back and compared with the vertices the test computes from the programs'
// inputs and the platform's rules: strips written as lists (odd triangles first, third,
// second), whole primitives only, offsets and appends, several buffers, a vertex shader's
// primitives, rasterization alongside, DrawAuto.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "textures.h"

namespace devtest {
namespace {

constexpr float kUnwritten = 99.0f;  // what a stream-output buffer holds before a draw

// A vertex as a program wrote it: output registers 0 and 1.
using Vertex = std::array<float, 8>;

// For each input point, a strip of the four corners of a half-unit square from it:
// SV_Position (register 0) the corner, TEXCOORD0 (register 1, two components) the corner's
// number and the point's x.
std::shared_ptr<sw::Program> QuadGS() {
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    sw::GeometryOutput& out = *b.geometry;
    for (int l = 0; l < b.count; ++l) {
      for (uint32_t k = 0; k < 4; ++k) {
        float* v = &out.vertices[((size_t(l) * out.maxVertices + k) * out.registers) * 4];
        v[0] = b.input[0][0][l] + 0.5f * float(k & 1);
        v[1] = b.input[0][1][l] + 0.5f * float(k >> 1);
        v[2] = b.input[0][2][l];
        v[3] = b.input[0][3][l];
        v[4] = float(k);
        v[5] = b.input[0][0][l];
        v[6] = v[7] = 0;
        out.startsStrip[size_t(l) * out.maxVertices + k] = k == 0;
      }
      out.count[l] = 4;
    }
  });
  p->stage = sw::ShaderStage::Geometry;
  p->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  p->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("TEXCOORD", 1, 2)};
  p->geometry.input = sw::Primitive::Point;
  p->geometry.registersPerVertex = 1;
  p->geometry.stream = sw::Primitive::Triangle;
  p->geometry.maxVertices = 4;
  return p;
}

// The triangles QuadGS's strips make, as a list: corners (0, 1, 2) then (1, 3, 2) of each
// point's square.
std::vector<Vertex> QuadList(const std::vector<Vec4>& points) {
  std::vector<Vertex> list;
  for (const Vec4& p : points)
    for (int k : {0, 1, 2, 1, 3, 2})
      list.push_back({p[0] + 0.5f * float(k & 1), p[1] + 0.5f * float(k >> 1), p[2], p[3],
                      float(k), p[0], 0, 0});
  return list;
}

using Decl = std::vector<D3D10_SO_DECLARATION_ENTRY>;

// The register of each output the tests' declarations name.
int RegisterOf(const char* semantic) { return strcasecmp(semantic, "TEXCOORD") == 0 ? 1 : 0; }

// What slot's buffer of bytes holds after the primitives of list (perPrimitive vertices
// each) are written from byte start on, as many whole ones as fit every buffer (the fewest
// fit among fits, in primitives); the rest as it was.
std::vector<float> Expect(const std::vector<Vertex>& list, int perPrimitive, const Decl& decl,
                          UINT slot, UINT stride, UINT start, UINT bytes, size_t fits) {
  std::vector<float> out(bytes / 4, kUnwritten);
  UINT packed = 0;
  for (const auto& e : decl)
    if (e.OutputSlot == slot) packed += e.ComponentCount * 4;
  if (stride == 0) stride = packed;
  const size_t primitives = std::min(list.size() / perPrimitive, fits);
  for (size_t v = 0; v < primitives * perPrimitive; ++v) {
    UINT at = start + UINT(v) * stride;
    for (const auto& e : decl) {
      if (e.OutputSlot != slot) continue;
      for (UINT c = 0; c < e.ComponentCount && e.SemanticName; ++c)
        out[at / 4 + c] = list[v][RegisterOf(e.SemanticName) * 4 + e.StartComponent + c];
      at += e.ComponentCount * 4;
    }
  }
  return out;
}

class StreamOutputTest : public DeviceTest {
 protected:
  // A stream-output buffer of bytes, filled with kUnwritten.
  ID3D10Buffer* MakeStreamBuffer(UINT bytes, UINT bind = D3D10_BIND_STREAM_OUTPUT) {
    std::vector<float> fill(bytes / 4, kUnwritten);
    return MakeBuffer(fill.data(), bytes, bind);
  }

  std::vector<float> Read(ID3D10Buffer* buffer) {
    std::vector<std::byte> bytes;
    EXPECT_TRUE(testsupport::ReadBuffer(device_, buffer, &bytes));
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
  }

  // Binds program as the geometry shader with the declaration; S_OK or the failure.
  HRESULT UseStreamOut(std::shared_ptr<sw::Program> program, const Decl& decl, UINT stride) {
    ID3D10GeometryShader* gs = nullptr;
    HRESULT hr = sw::CreateGeometryShaderWithStreamOutputFromProgram(
        device_, std::move(program), decl.data(), UINT(decl.size()), stride, &gs);
    device_->GSSetShader(Keep(gs));
    return hr;
  }

  // The vertex shader only (no pixel shader, no render target), points of float4 POSITION.
  void UsePoints(const std::vector<Vec4>& points) {
    ID3D10VertexShader* vs = nullptr;
    auto program = PassThroughVS();
    ASSERT_EQ(sw::CreateVertexShaderFromProgram(device_, program, &vs), S_OK);
    device_->VSSetShader(Keep(vs));
    std::vector<std::byte> signature = sw::EncodeSignature(program->inputs);
    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    ID3D10InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(&e, 1, signature.data(), signature.size(), &layout), S_OK);
    device_->IASetInputLayout(Keep(layout));
    ID3D10Buffer* vb = MakeBuffer(points.data(), UINT(points.size() * sizeof(Vec4)),
                                  D3D10_BIND_VERTEX_BUFFER);
    const UINT stride = sizeof(Vec4), offset = 0;
    device_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
  }

  // The vertex program vs alone, without a pixel shader, fed one float4 POSITION point at
  // the origin.
  void UseOnOnePoint(std::shared_ptr<sw::Program> vs) {
    UsePrograms(std::move(vs), ConstantColorPS());
    device_->PSSetShader(nullptr);
    const Vec4 point = {0, 0, 0, 1};
    UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                &point, sizeof point, sizeof point);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
  }

  void Bind(ID3D10Buffer* buffer, UINT offset) { device_->SOSetTargets(1, &buffer, &offset); }
};

const Decl kPositionAndTex = {{"SV_Position", 0, 0, 4, 0}, {"TEXCOORD", 0, 0, 2, 0}};

// One buffer: what the quads' strips write, by declaration, stride, room and offset.
TEST_F(StreamOutputTest, WritesWholePrimitivesOfStripsAsLists) {
  struct Case {
    const char* what;
    Decl decl;
    UINT stride, bytes, offset;
  };
  const UINT packed = 24;
  const Case cases[] = {
      {"strips become lists, packed", kPositionAndTex, 0, 12 * packed, 0},
      {"a stride longer than the components leaves the rest", kPositionAndTex, 32, 12 * 32, 0},
      {"room for five vertices takes one triangle", kPositionAndTex, 0, 5 * packed, 0},
      {"an offset moves the start", kPositionAndTex, 0, 12 * packed + 48, 48},
      {"an offset with room for three triangles", kPositionAndTex, 0, 9 * packed + 8, 8},
      {"components, a gap and one component",
       {{"SV_Position", 0, 1, 2, 0}, {nullptr, 0, 0, 2, 0}, {"texcoord", 0, 1, 1, 0}}, 28, 12 * 28, 0},
  };
  const std::vector<Vec4> points = {{-0.5f, -0.5f, 0.25f, 1}, {0.25f, 0, 0.5f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device_->ClearState();
    UsePoints(points);
    ASSERT_EQ(UseStreamOut(QuadGS(), c.decl, c.stride), S_OK);
    ID3D10Buffer* target = MakeStreamBuffer(c.bytes);
    Bind(target, c.offset);
    device_->Draw(UINT(points.size()), 0);
    UINT stride = c.stride;
    if (stride == 0)
      for (const auto& e : c.decl) stride += e.ComponentCount * 4;
    const size_t fits = (c.bytes - c.offset) / (3 * stride);
    EXPECT_EQ(Read(target), Expect(QuadList(points), 3, c.decl, 0, c.stride, c.offset, c.bytes, fits));
  }
}

// Offset 0xffffffff continues after the last vertex written, across draws.
TEST_F(StreamOutputTest, AppendsAfterWhatWasWritten) {
  const std::vector<Vec4> first = {{-0.5f, -0.5f, 0, 1}}, second = {{0.25f, 0.5f, 0, 1}};
  UsePoints(first);
  ASSERT_EQ(UseStreamOut(QuadGS(), kPositionAndTex, 0), S_OK);
  ID3D10Buffer* target = MakeStreamBuffer(24 * 24);
  Bind(target, 0);
  device_->Draw(1, 0);
  UsePoints(second);
  Bind(target, 0xffffffffu);
  device_->Draw(1, 0);
  std::vector<Vertex> both = QuadList(first);
  for (const Vertex& v : QuadList(second)) both.push_back(v);
  EXPECT_EQ(Read(target), Expect(both, 3, kPositionAndTex, 0, 0, 0, 24 * 24, 4));
}

// With more than one slot each takes one entry at its size, whatever stride the shader was
// made with (the stride is for one slot alone); a primitive that does not fit one buffer is
// written to none.
// A stride given with more than one slot is not used: each slot's vertices are packed, in
// whichever order the declaration names the slots.
TEST_F(StreamOutputTest, WritesEachSlotAndStopsAllAtTheFirstOverflow) {
  const Decl decls[] = {{{"SV_Position", 0, 0, 4, 0}, {"TEXCOORD", 0, 0, 2, 1}},
                        {{"TEXCOORD", 0, 0, 2, 1}, {"SV_Position", 0, 0, 4, 0}}};
  const std::vector<Vec4> points = {{-0.5f, -0.5f, 0, 1}, {0, 0.25f, 0, 1}};
  for (int run = 0; run < 4; ++run) {
    const Decl& decl = decls[run / 2];
    const UINT stride = run % 2 ? 64 : 0;
    SCOPED_TRACE(std::to_string(stride) + (decl[0].OutputSlot ? ", slot 1 first" : ", slot 0 first"));
    device_->ClearState();
    UsePoints(points);
    ASSERT_EQ(UseStreamOut(QuadGS(), decl, stride), S_OK);
    ID3D10Buffer* positions = MakeStreamBuffer(12 * 16);
    ID3D10Buffer* texcoords = MakeStreamBuffer(7 * 8);  // two triangles' room
    // A buffer at a slot the declaration does not name is never written, so its offset past
    // its end overflows nothing.
    ID3D10Buffer* unnamed = MakeStreamBuffer(16);
    ID3D10Buffer* targets[] = {positions, texcoords, unnamed};
    const UINT offsets[] = {0, 0, 64};
    device_->SOSetTargets(3, targets, offsets);
    device_->Draw(2, 0);
    EXPECT_EQ(Read(positions), Expect(QuadList(points), 3, decl, 0, 0, 0, 12 * 16, 2));
    EXPECT_EQ(Read(texcoords), Expect(QuadList(points), 3, decl, 1, 0, 0, 7 * 8, 2));
    EXPECT_EQ(Read(unnamed), std::vector<float>(4, kUnwritten));
  }
}

// Stream output straight from a vertex shader whose outputs fill every register: each
// declared element is the output of its semantic and index, register r holding r + k / 4 in
// component k.
TEST_F(StreamOutputTest, StreamsTheOutputOfEachSemanticIndexFromAVertexShaderOfEveryRegister) {
  const int kRegisters = sw::ShaderBatch::kRegisters;
  auto vs = std::make_shared<LambdaProgram>([kRegisters](sw::ShaderBatch& b, const std::byte*) {
    Copy(b, 0, 0);
    for (int r = 1; r < kRegisters; ++r)
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < b.count; ++i) b.output[r][c][i] = float(r) + float(c) / 4;
  });
  vs->stage = sw::ShaderStage::Vertex;
  vs->inputs = {Element("POSITION", 0)};
  vs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  for (int r = 1; r < kRegisters; ++r)
    vs->outputs.push_back(Element("TEXCOORD", uint32_t(r), 4, sw::SystemValue::None, uint32_t(r - 1)));
  UseOnOnePoint(vs);
  const Decl decl = {{"TEXCOORD", 1, 0, 4, 0}, {"TEXCOORD", UINT(kRegisters - 2), 0, 4, 0}};
  ASSERT_EQ(UseStreamOut(vs, decl, 0), S_OK);
  ID3D10Buffer* target = MakeStreamBuffer(2 * 16);
  Bind(target, 0);
  device_->Draw(1, 0);
  std::vector<float> expected;
  for (int r : {2, kRegisters - 1})
    for (int c = 0; c < 4; ++c) expected.push_back(float(r) + float(c) / 4);
  EXPECT_EQ(Read(target), expected);
}

// SV_PrimitiveID in the geometry stage counts the draw's primitives from 0, past the many a
// run of the geometry program takes, and again from 0 in the next draw.
TEST_F(StreamOutputTest, PrimitiveIdsCountEveryPrimitiveOfEachDraw) {
  auto gs = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    sw::GeometryOutput& out = *b.geometry;
    for (int l = 0; l < b.count; ++l) {
      uint32_t id;
      std::memcpy(&id, &b.input[1][0][l], 4);
      float* v = &out.vertices[size_t(l) * out.maxVertices * out.registers * 4];
      v[0] = float(id);
      v[1] = v[2] = 0;
      v[3] = 1;
      out.startsStrip[size_t(l) * out.maxVertices] = true;
      out.count[l] = 1;
    }
  });
  gs->stage = sw::ShaderStage::Geometry;
  gs->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position),
                Element("SV_PrimitiveID", 1, 1, sw::SystemValue::PrimitiveID)};
  gs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  gs->geometry.input = sw::Primitive::Point;
  gs->geometry.registersPerVertex = 1;
  gs->geometry.primitiveIdReg = 1;
  gs->geometry.stream = sw::Primitive::Point;
  gs->geometry.maxVertices = 1;
  constexpr UINT kPoints = 300;
  UsePoints(std::vector<Vec4>(kPoints, Vec4{0, 0, 0, 1}));
  ASSERT_EQ(UseStreamOut(gs, {{"SV_Position", 0, 0, 1, 0}}, 0), S_OK);
  ID3D10Buffer* target = MakeStreamBuffer(2 * kPoints * 4);
  Bind(target, 0);
  device_->Draw(kPoints, 0);
  Bind(target, 0xffffffffu);
  device_->Draw(kPoints, 0);
  std::vector<float> expected;
  for (int draw = 0; draw < 2; ++draw)
    for (UINT i = 0; i < kPoints; ++i) expected.push_back(float(i));
  EXPECT_EQ(Read(target), expected);
}

// A shader made from a vertex program streams the input assembler's primitives as the vertex
// program shaded them: a strip's triangles as a list. So it does with no pixel shader, and
// with one but nothing to draw into.
TEST_F(StreamOutputTest, StreamsAVertexShadersPrimitives) {
  std::vector<Vec4> vertices;  // POSITION, COLOR
  for (int i = 0; i < 6; ++i) {
    vertices.push_back({float(i) / 8, float(i % 2), 0, 1});
    vertices.push_back({float(i), float(i) + 0.5f, float(i) * 2, 1});
  }
  // The primitives each topology makes of the vertices drawn, as the vertices they write:
  // a strip's in list order, an adjacency primitive's without its neighbours.
  const struct {
    const char* what;
    D3D10_PRIMITIVE_TOPOLOGY topology;
    UINT drawn;
    int perPrimitive;
    std::vector<int> written;
  } topologies[] = {
      {"triangle strip", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 5, 3, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
      {"triangles with adjacency", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, 6, 3, {0, 2, 4}},
      {"lines with adjacency", D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, 4, 2, {1, 2}},
      {"line strip", D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP, 4, 2, {0, 1, 1, 2, 2, 3}},
  };
  for (const auto& t : topologies) {
    for (bool pixelShader : {false, true}) {
      SCOPED_TRACE(std::string(t.what) +
                   (pixelShader ? ", a pixel shader and no render target" : ", no pixel shader"));
      auto vs = ColorVS();
      UsePrograms(vs, ConstantColorPS());
      if (!pixelShader) device_->PSSetShader(nullptr);
      device_->OMSetRenderTargets(0, nullptr, nullptr);
      UseVertices({{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
                   {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0}},
                  vertices.data(), UINT(vertices.size() * sizeof(Vec4)), 32);
      device_->IASetPrimitiveTopology(t.topology);
      const Decl decl = {{"COLOR", 0, 0, 4, 0}};
      ASSERT_EQ(UseStreamOut(vs, decl, 0), S_OK);
      ID3D10Buffer* target = MakeStreamBuffer(10 * 16);
      Bind(target, 0);
      device_->Draw(t.drawn, 0);
      // The COLOR is the vertex's second float4, read here as register 1 by Expect.
      std::vector<Vertex> list;
      for (int k : t.written) {
        Vertex v = {};
        for (int c = 0; c < 4; ++c) v[4 + c] = vertices[2 * k + 1][c];
        list.push_back(v);
      }
      EXPECT_EQ(Read(target), Expect(list, t.perPrimitive, {{"TEXCOORD", 0, 0, 4, 0}}, 0, 0, 0,
                                     10 * 16, list.size() / size_t(t.perPrimitive)));
    }
  }
}

// A geometry program that hands on the vertices of its input primitive as points, in the order
// of its input array: each vertex's position, whose x is the vertex's number in the draw, as
// the output named output.
std::shared_ptr<sw::Program> InputOrderGS(sw::Primitive input, const char* output) {
  const uint32_t n = sw::PrimitiveVertices(input);
  auto p = std::make_shared<LambdaProgram>([n](sw::ShaderBatch& b, const std::byte*) {
    sw::GeometryOutput& out = *b.geometry;
    for (int l = 0; l < b.count; ++l) {
      for (uint32_t k = 0; k < n; ++k) {
        float* v = &out.vertices[((size_t(l) * out.maxVertices + k) * out.registers) * 4];
        for (int c = 0; c < 4; ++c) v[c] = b.input[k][c][l];
        out.startsStrip[size_t(l) * out.maxVertices + k] = true;
      }
      out.count[l] = n;
    }
  });
  p->stage = sw::ShaderStage::Geometry;
  p->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  p->outputs = {Element(output, 0, 4, sw::SystemValue::None)};
  p->geometry.input = input;
  p->geometry.registersPerVertex = 1;
  p->geometry.stream = sw::Primitive::Point;
  p->geometry.maxVertices = n;
  return p;
}

// A geometry program's inputs are the vertex outputs of their semantics, packed one after
// another by their components: after a float2 TEXCOORD, COLOR still reads its own four.
TEST_F(StreamOutputTest, GeometryInputsOfFewerComponentsLeaveTheNextInputItsOwn) {
  auto vs = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    Copy(b, 0, 0);
    for (int i = 0; i < b.count; ++i)
      for (int c = 0; c < 4; ++c) {
        b.output[1][c][i] = float(1 + c);
        b.output[2][c][i] = float(5 + c);
      }
  });
  vs->stage = sw::ShaderStage::Vertex;
  vs->inputs = {Element("POSITION", 0)};
  vs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("TEXCOORD", 1, 2),
                 Element("COLOR", 2)};
  auto gs = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    sw::GeometryOutput& out = *b.geometry;
    for (int l = 0; l < b.count; ++l) {
      float* v = &out.vertices[(size_t(l) * out.maxVertices * out.registers) * 4];
      for (int c = 0; c < 4; ++c) {
        v[c] = b.input[0][c][l];
        v[4 + c] = b.input[2][c][l];
        v[8 + c] = b.input[1][c][l];
      }
      out.startsStrip[size_t(l) * out.maxVertices] = true;
      out.count[l] = 1;
    }
  });
  gs->stage = sw::ShaderStage::Geometry;
  gs->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("TEXCOORD", 1, 2),
                Element("COLOR", 2)};
  gs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position), Element("COLOR", 1),
                 Element("TEXCOORD", 2)};
  gs->geometry.input = sw::Primitive::Point;
  gs->geometry.registersPerVertex = 3;
  gs->geometry.stream = sw::Primitive::Point;
  gs->geometry.maxVertices = 1;
  UseOnOnePoint(vs);
  ASSERT_EQ(UseStreamOut(gs, {{"COLOR", 0, 0, 4, 0}, {"TEXCOORD", 0, 0, 2, 0}}, 0), S_OK);
  ID3D10Buffer* target = MakeStreamBuffer(6 * 4);
  Bind(target, 0);
  device_->Draw(1, 0);
  EXPECT_EQ(Read(target), (std::vector<float>{5, 6, 7, 8, 1, 2}));
}

// Triangle i of a strip with adjacency of n triangles (vertices 0 .. 2n + 3) as the geometry
// stage receives it. Its corners are 2i, 2i + 2 and 2i + 4, an odd triangle's taken first,
// third, second as in a strip without adjacency; after each corner comes the vertex across
// the edge to the next corner: across 2i - 2i + 2 the vertex 2i - 2 (1 for the first
// triangle), across 2i + 2 - 2i + 4 the vertex 2i + 6 (2i + 5 for the last), across
// 2i + 4 - 2i the vertex 2i + 3.
std::vector<int> StripAdjacencyInput(int i, int n) {
  auto across = [&](int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (hi == lo + 4) return 2 * i + 3;
    if (lo == 2 * i) return i == 0 ? 1 : 2 * i - 2;
    return i == n - 1 ? 2 * i + 5 : 2 * i + 6;
  };
  const int c[3] = {2 * i, (i & 1) ? 2 * i + 4 : 2 * i + 2, (i & 1) ? 2 * i + 2 : 2 * i + 4};
  return {c[0], across(c[0], c[1]), c[1], across(c[1], c[2]), c[2], across(c[2], c[0])};
}

// Every topology hands the geometry program each primitive's vertices in its documented
// order: lists in order, strips step by step (a triangle strip's odd triangles first, third,
// second), with adjacency the neighbours too; vertices short of a whole primitive are not
// drawn. A geometry shader that only streams out needs no SV_Position.
TEST_F(StreamOutputTest, EachTopologyHandsTheGeometryStageItsVerticesInOrder) {
  auto strip = [](int vertices) {
    std::vector<int> order;
    for (int i = 0; i + 2 < vertices; ++i)
      for (int k : {0, (i & 1) ? 2 : 1, (i & 1) ? 1 : 2}) order.push_back(i + k);
    return order;
  };
  auto stripAdjacency = [](int vertices) {
    std::vector<int> order;
    const int n = vertices < 6 ? 0 : (vertices - 4) / 2;
    for (int i = 0; i < n; ++i)
      for (int v : StripAdjacencyInput(i, n)) order.push_back(v);
    return order;
  };
  auto inOrder = [](int vertices, int span, int step) {
    std::vector<int> order;
    for (int first = 0; first + span <= vertices; first += step)
      for (int k = 0; k < span; ++k) order.push_back(first + k);
    return order;
  };
  const struct {
    const char* what;
    D3D10_PRIMITIVE_TOPOLOGY topology;
    sw::Primitive input;
    UINT drawn;
    std::vector<int> expected;
    const char* output = "SV_Position";
  } cases[] = {
      {"a line list", D3D10_PRIMITIVE_TOPOLOGY_LINELIST, sw::Primitive::Line, 5, inOrder(5, 2, 2)},
      {"a line strip", D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP, sw::Primitive::Line, 4, inOrder(4, 2, 1)},
      {"a triangle list", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST, sw::Primitive::Triangle, 7,
       inOrder(7, 3, 3)},
      {"a triangle strip", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, sw::Primitive::Triangle, 6,
       strip(6)},
      {"lines with adjacency", D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, sw::Primitive::LineAdj, 9,
       inOrder(9, 4, 4)},
      {"a line strip with adjacency", D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ,
       sw::Primitive::LineAdj, 6, inOrder(6, 4, 1)},
      {"triangles with adjacency", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ,
       sw::Primitive::TriangleAdj, 13, inOrder(13, 6, 6)},
      {"a strip with adjacency of one triangle", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ,
       sw::Primitive::TriangleAdj, 7, stripAdjacency(7)},
      {"a strip with adjacency of two triangles", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ,
       sw::Primitive::TriangleAdj, 8, stripAdjacency(8)},
      {"a strip with adjacency of four triangles", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ,
       sw::Primitive::TriangleAdj, 13, stripAdjacency(13)},
      {"lines into a shader without SV_Position", D3D10_PRIMITIVE_TOPOLOGY_LINELIST,
       sw::Primitive::Line, 4, inOrder(4, 2, 2), "TEXCOORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device_->ClearState();
    std::vector<Vec4> points;
    for (UINT i = 0; i < c.drawn; ++i) points.push_back({float(i), 0, 0, 1});
    UsePoints(points);
    device_->IASetPrimitiveTopology(c.topology);
    ASSERT_EQ(UseStreamOut(InputOrderGS(c.input, c.output), {{c.output, 0, 0, 1, 0}}, 0), S_OK);
    ID3D10Buffer* target = MakeStreamBuffer(32 * 4);
    Bind(target, 0);
    device_->Draw(c.drawn, 0);
    std::vector<float> expected(32, kUnwritten);
    for (size_t k = 0; k < c.expected.size(); ++k) expected[k] = float(c.expected[k]);
    EXPECT_EQ(Read(target), expected);
  }
}

// With a pixel shader bound the draw is rasterized as it streams; DrawAuto then draws what was
// written. Both pictures match the same triangles drawn straight from a vertex buffer.
TEST_F(StreamOutputTest, RasterizesAsItStreamsAndDrawAutoDrawsWhatWasWritten) {
  MakeTarget(16, 16);
  const std::vector<Vec4> point = {{-0.75f, -0.25f, 0, 1}};
  std::vector<Vec4> list;
  for (const Vertex& v : QuadList(point)) list.push_back({v[0], v[1], v[2], v[3]});
  UsePrograms(PassThroughVS(), ConstantColorPS(), {1, 0, 0, 1});
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions(list);
  const std::vector<uint32_t> expected = ReadBack();
  ASSERT_GT(CountNot(expected, 0), 0);

  const Decl decl = {{"SV_Position", 0, 0, 4, 0}};
  ID3D10Buffer* target = MakeStreamBuffer(6 * 16, D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER);
  const float clear[4] = {0, 0, 0, 0};
  device_->ClearRenderTargetView(view_, clear);
  D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                D3D10_INPUT_PER_VERTEX_DATA, 0};
  UseVertices({e}, point.data(), sizeof(Vec4), sizeof(Vec4));
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
  ASSERT_EQ(UseStreamOut(QuadGS(), decl, 0), S_OK);
  Bind(target, 0);
  device_->Draw(1, 0);
  EXPECT_EQ(ReadBack(), expected) << "rasterized while streaming";

  device_->SOSetTargets(0, nullptr, nullptr);
  device_->GSSetShader(nullptr);
  device_->ClearRenderTargetView(view_, clear);
  const UINT stride = 16, offset = 0;
  device_->IASetVertexBuffers(0, 1, &target, &stride, &offset);
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  device_->DrawAuto();
  EXPECT_EQ(ReadBack(), expected) << "DrawAuto";
  // Without a stride there are no vertices to count: DrawAuto draws nothing.
  const UINT noStride = 0;
  device_->IASetVertexBuffers(0, 1, &target, &noStride, &offset);
  device_->ClearRenderTargetView(view_, clear);
  device_->DrawAuto();
  EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "DrawAuto at stride 0";
}

// DrawAuto draws the vertices between the binding's offset and the end of what stream output
// wrote, however much more the buffer holds: from the fourth of six written vertices, the
// quad's second triangle, not the triangle stored past the end.
TEST_F(StreamOutputTest, DrawAutoDrawsFromTheOffsetToTheEndOfWhatWasWritten) {
  MakeTarget(16, 16);
  const std::vector<Vec4> point = {{-0.75f, -0.25f, 0, 1}};
  const std::vector<Vertex> list = QuadList(point);
  UsePrograms(PassThroughVS(), ConstantColorPS(), {1, 0, 0, 1});
  SetRasterizer(D3D10_CULL_NONE);
  DrawPositions({{list[3][0], list[3][1], list[3][2], list[3][3]},
                 {list[4][0], list[4][1], list[4][2], list[4][3]},
                 {list[5][0], list[5][1], list[5][2], list[5][3]}});
  const std::vector<uint32_t> expected = ReadBack();
  ASSERT_GT(CountNot(expected, 0), 0);

  // Six vertices' room for stream output, then a triangle over the whole target.
  std::vector<Vec4> stored(9, {kUnwritten, kUnwritten, kUnwritten, kUnwritten});
  stored[6] = {-1, -1, 0, 1};
  stored[7] = {-1, 3, 0, 1};
  stored[8] = {3, -1, 0, 1};
  ID3D10Buffer* target = MakeBuffer(stored.data(), UINT(stored.size() * sizeof(Vec4)),
                                    D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER);
  D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                D3D10_INPUT_PER_VERTEX_DATA, 0};
  UseVertices({e}, point.data(), sizeof(Vec4), sizeof(Vec4));
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
  ASSERT_EQ(UseStreamOut(QuadGS(), {{"SV_Position", 0, 0, 4, 0}}, 0), S_OK);
  Bind(target, 0);
  device_->Draw(1, 0);

  device_->SOSetTargets(0, nullptr, nullptr);
  device_->GSSetShader(nullptr);
  const float clear[4] = {0, 0, 0, 0};
  device_->ClearRenderTargetView(view_, clear);
  const UINT stride = 16, offset = 3 * 16;
  device_->IASetVertexBuffers(0, 1, &target, &stride, &offset);
  device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  device_->DrawAuto();
  EXPECT_EQ(ReadBack(), expected);

  // From an offset at or past the written end there is nothing to draw: no vertex is shaded
  // and the device stays. Each run reports 2^20 of work, so that a count gone wrong stops at
  // the work limit after a few runs.
  uint64_t shaded = 0;
  UsePrograms(std::make_shared<CountingVS>(&shaded, uint64_t(1) << 20), ConstantColorPS(),
              {1, 0, 0, 1});
  for (UINT from : {6u * 16, 7u * 16, 9u * 16}) {
    SCOPED_TRACE(from);
    device_->ClearRenderTargetView(view_, clear);
    device_->IASetVertexBuffers(0, 1, &target, &stride, &from);
    device_->DrawAuto();
    EXPECT_EQ(shaded, 0u);
    EXPECT_EQ(device_->GetDeviceRemovedReason(), S_OK);
    EXPECT_EQ(CountNot(ReadBack(), 0), 0);
  }
}

// D3D10_QUERY_SO_STATISTICS counts the primitives written and those that would have been
// between Begin and End; the overflow predicate says whether any did not fit.
TEST_F(StreamOutputTest, QueriesCountWhatWasWrittenAndWhatOverflowed) {
  const std::vector<Vec4> points = {{-0.5f, -0.5f, 0, 1}, {0, 0.25f, 0, 1}};  // four triangles
  UsePoints(points);
  ASSERT_EQ(UseStreamOut(QuadGS(), kPositionAndTex, 0), S_OK);
  const D3D10_QUERY_DESC statistics = {D3D10_QUERY_SO_STATISTICS, 0};
  const D3D10_QUERY_DESC overflow = {D3D10_QUERY_SO_OVERFLOW_PREDICATE, 0};
  ID3D10Query* counts = nullptr;
  ID3D10Predicate* overflowed = nullptr;
  ASSERT_EQ(device_->CreateQuery(&statistics, &counts), S_OK);
  ASSERT_EQ(device_->CreatePredicate(&overflow, &overflowed), S_OK);
  Keep(counts);
  Keep(overflowed);
  D3D10_QUERY_DATA_SO_STATISTICS data = {};
  EXPECT_EQ(counts->GetData(&data, sizeof data, 0), DXGI_ERROR_INVALID_CALL) << "before End";
  struct Round {
    UINT triangles;  // the buffer's room
    UINT64 written;
    BOOL overflowed;
  };
  // Room for two: the third triangle overflows, and the fourth still counts as needed.
  for (const Round& r : {Round{3, 3, TRUE}, Round{2, 2, TRUE}, Round{4, 4, FALSE}, Round{8, 4, FALSE}}) {
    SCOPED_TRACE(r.triangles);
    Bind(MakeStreamBuffer(r.triangles * 3 * 24), 0);
    counts->Begin();
    overflowed->Begin();
    EXPECT_EQ(counts->GetData(nullptr, 0, 0), DXGI_ERROR_INVALID_CALL) << "while begun";
    device_->Draw(2, 0);
    counts->End();
    overflowed->End();
    ASSERT_EQ(counts->GetData(&data, sizeof data, 0), S_OK);
    EXPECT_EQ(data.NumPrimitivesWritten, r.written);
    EXPECT_EQ(data.PrimitivesStorageNeeded, 4u);
    BOOL result = !r.overflowed;
    ASSERT_EQ(overflowed->GetData(&result, sizeof result, 0), S_OK);
    EXPECT_EQ(result, r.overflowed);
  }
  EXPECT_EQ(counts->GetData(nullptr, 0, 0), S_OK) << "no data asked for: the query is done";
  EXPECT_EQ(counts->GetData(&data, 4, 0), E_INVALIDARG) << "a size that is not GetDataSize()";
  EXPECT_EQ(counts->GetData(&data, sizeof data, D3D10_ASYNC_GETDATA_DONOTFLUSH), S_OK)
      << "DONOTFLUSH, GetData's one flag";
  EXPECT_EQ(counts->GetData(&data, sizeof data, 2), DXGI_ERROR_INVALID_CALL) << "another flag";
  unsigned char larger[sizeof data + 8];
  EXPECT_EQ(counts->GetData(larger, sizeof larger, 0), E_INVALIDARG) << "a size above GetDataSize()";
  const D3D10_QUERY_DESC occlusion = {D3D10_QUERY(1), 0};
  ID3D10Query* other = nullptr;
  EXPECT_EQ(device_->CreateQuery(&occlusion, &other), E_INVALIDARG) << "only stream output's queries";
  ID3D10Predicate* notPredicate = nullptr;
  EXPECT_EQ(device_->CreatePredicate(&statistics, &notPredicate), E_INVALIDARG);
  void* asPredicate = nullptr;
  EXPECT_EQ(counts->QueryInterface(__uuidof(ID3D10Predicate), &asPredicate), E_NOINTERFACE);
}

// SOSetTargets binds only stream-output buffers, takes a target out of the input slots, and
// SOGetTargets returns the bindings with their offsets.
TEST_F(StreamOutputTest, BindsStreamOutputBuffersOnly) {
  ID3D10Buffer* both = MakeStreamBuffer(64, D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER);
  ID3D10Buffer* vertexOnly = MakeStreamBuffer(64, D3D10_BIND_VERTEX_BUFFER);
  const UINT stride = 16, zero = 0;
  device_->IASetVertexBuffers(0, 1, &both, &stride, &zero);
  ID3D10Buffer* targets[] = {both, vertexOnly};
  const UINT offsets[] = {8, 0xffffffffu};
  device_->SOSetTargets(2, targets, offsets);
  ID3D10Buffer* got[4] = {};
  UINT gotOffsets[4] = {};
  device_->SOGetTargets(4, got, gotOffsets);
  EXPECT_EQ(got[0], both);
  EXPECT_EQ(gotOffsets[0], 8u);
  EXPECT_EQ(got[1], nullptr) << "a buffer without D3D10_BIND_STREAM_OUTPUT binds as null";
  EXPECT_EQ(got[2], nullptr);
  for (ID3D10Buffer* b : got)
    if (b) b->Release();
  ID3D10Buffer* input = nullptr;
  UINT s = 0, o = 0;
  device_->IAGetVertexBuffers(0, 1, &input, &s, &o);
  EXPECT_EQ(input, nullptr) << "an output target leaves the input slots";
  device_->IASetVertexBuffers(0, 1, &both, &stride, &zero);
  device_->IAGetVertexBuffers(0, 1, &input, &s, &o);
  EXPECT_EQ(input, nullptr) << "a bound output target cannot be an input";
}

// The declaration's rules, against QuadGS's outputs (SV_Position four components, TEXCOORD
// two).
TEST_F(StreamOutputTest, ValidatesTheDeclaration) {
  struct Case {
    const char* what;
    Decl decl;
    UINT stride;
    HRESULT hr;
  };
  const Case cases[] = {
      {"position and texcoord", kPositionAndTex, 0, S_OK},
      {"no entries", {}, 0, S_OK},
      {"semantic names ignore case", {{"sv_position", 0, 0, 4, 0}}, 0, S_OK},
      {"a stride that holds the components", kPositionAndTex, 2048, S_OK},
      {"a stride of just the components", kPositionAndTex, 24, S_OK},
      {"a gap in one buffer", {{nullptr, 0, 0, 4, 0}, {"TEXCOORD", 0, 0, 2, 0}}, 0, S_OK},
      {"one entry a slot", {{"SV_Position", 0, 0, 4, 3}, {"TEXCOORD", 0, 0, 2, 1}}, 0, S_OK},
      {"slot 4", {{"SV_Position", 0, 0, 4, 4}}, 0, E_INVALIDARG},
      {"no components", {{"SV_Position", 0, 0, 0, 0}}, 0, E_INVALIDARG},
      {"five components", {{"SV_Position", 0, 0, 5, 0}}, 0, E_INVALIDARG},
      {"past the fourth component", {{"SV_Position", 0, 3, 2, 0}}, 0, E_INVALIDARG},
      {"an output the shader lacks", {{"NORMAL", 0, 0, 3, 0}}, 0, E_INVALIDARG},
      {"another semantic index", {{"TEXCOORD", 1, 0, 2, 0}}, 0, E_INVALIDARG},
      {"past the output's components", {{"TEXCOORD", 0, 1, 2, 0}}, 0, E_INVALIDARG},
      {"two entries in a slot of several",
       {{"SV_Position", 0, 0, 4, 1}, {"TEXCOORD", 0, 0, 2, 1}, {"TEXCOORD", 0, 0, 1, 2}}, 0,
       E_INVALIDARG},
      {"a gap with several slots", {{nullptr, 0, 0, 4, 1}, {"TEXCOORD", 0, 0, 2, 0}}, 0, E_INVALIDARG},
      {"a stride short of the components", kPositionAndTex, 20, E_INVALIDARG},
      {"a stride not a multiple of 4", kPositionAndTex, 26, E_INVALIDARG},
      {"a stride past 2048", kPositionAndTex, 2052, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ID3D10GeometryShader* gs = nullptr;
    EXPECT_EQ(sw::CreateGeometryShaderWithStreamOutputFromProgram(
                  device_, QuadGS(), c.decl.data(), UINT(c.decl.size()), c.stride, &gs),
              c.hr)
        << c.what;
    Keep(gs);
    EXPECT_EQ(gs != nullptr, c.hr == S_OK) << c.what;
  }
  const D3D10_SO_DECLARATION_ENTRY many[65] = {};
  ID3D10GeometryShader* gs = nullptr;
  EXPECT_EQ(sw::CreateGeometryShaderWithStreamOutputFromProgram(device_, QuadGS(), many, 65, 0, &gs),
            E_INVALIDARG) << "more than 64 entries";
  EXPECT_EQ(sw::CreateGeometryShaderWithStreamOutputFromProgram(device_, QuadGS(), nullptr, 1, 0, &gs),
            E_INVALIDARG) << "no array";
}

}  // namespace
}  // namespace devtest
