// Why a draw did nothing: every draw-time rule, broken alone from a draw that works, skips
// the draw and leaves its own message in a debug device's queue; a device without the debug
// flag has no queue. Setters that ignore their arguments and refused creations say why too.
#include <d3d10.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace devtest {
namespace {

// Drives a device created with the debug flag and checks its info queue, which is reached by
// querying the device itself. Draw tests start from a full-target red triangle, empty the queue,
// change one binding, draw, then compare both the pixels and the single stored message. Setter,
// creation and limit tests skip the drawing and look at the queue alone. The queue has to be
// emptied after set-up and before the call under test, because the tests count messages exactly.
// The triangle's long edge passes through the clip-space corner (1, 1), so it covers the whole
// target.
const std::vector<Vec4> kTriangle = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};

// Every message the queue holds, as (id, text).
std::vector<std::pair<D3D10_MESSAGE_ID, std::string>> Messages(ID3D10InfoQueue* queue) {
  // Reading a message takes two calls: with a null pointer GetMessage returns S_FALSE and the byte
  // size, then the second call fills a buffer of that size. The text lies in the same buffer as
  // the struct, so pDescription is copied into a string before the buffer goes out of scope.
  // Nothing is removed from the queue, so the same message can be read again afterwards.
  std::vector<std::pair<D3D10_MESSAGE_ID, std::string>> out;
  for (UINT64 i = 0; i < queue->GetNumStoredMessages(); ++i) {
    SIZE_T size = 0;
    EXPECT_EQ(queue->GetMessage(i, nullptr, &size), S_FALSE);
    std::vector<std::byte> buffer(size);
    auto* message = reinterpret_cast<D3D10_MESSAGE*>(buffer.data());
    EXPECT_EQ(queue->GetMessage(i, message, &size), S_OK);
    // DescriptionByteLength counts the terminating zero: a three-letter text reports 4.
    EXPECT_EQ(message->DescriptionByteLength, std::strlen(message->pDescription) + 1);
    out.emplace_back(message->ID, message->pDescription);
  }
  return out;
}

// The category and severity of the queue's message i.
std::pair<D3D10_MESSAGE_CATEGORY, D3D10_MESSAGE_SEVERITY> KindOf(ID3D10InfoQueue* queue, UINT64 i) {
  // The same size-then-fill pair of calls as in Messages. Both results are plain enum values, so
  // they outlive the buffer they are read from.
  SIZE_T size = 0;
  EXPECT_EQ(queue->GetMessage(i, nullptr, &size), S_FALSE);
  std::vector<std::byte> buffer(size);
  auto* message = reinterpret_cast<D3D10_MESSAGE*>(buffer.data());
  EXPECT_EQ(queue->GetMessage(i, message, &size), S_OK);
  return {message->Category, message->Severity};
}

// The helpers here are public because the rule table's lambdas and the free function UseGS reach
// the fixture through a DebugDeviceTest reference, and C++ does not let a derived test class use
// protected base members through such a reference. The lambdas get the device as a separate
// argument for the same reason.
class DebugDeviceTest : public DeviceTest {
 public:
  using DeviceTest::Keep;  // for the rule table's set-ups

  // Binds the 8x8 target at slot 0 and an R8G8B8A8_UINT texture of its size at slot 1.
  void BindIntegerTargetAtSlot1() {
    // The size has to match the 8x8 target that ReadyToDraw makes, because render targets of two
    // sizes are refused when they are bound and the draw rule would never be reached. Call this
    // after ReadyToDraw, since slot 0 takes the view that exists at that moment.
    D3D10_TEXTURE2D_DESC desc = {8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UINT, {1, 0},
                                 D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    Keep(texture);
    ID3D10RenderTargetView* views[2] = {view_, nullptr};
    ASSERT_EQ(device_->CreateRenderTargetView(texture, nullptr, &views[1]), S_OK);
    Keep(views[1]);
    device_->OMSetRenderTargets(2, views, nullptr);
  }

  // Source over destination (ONE, ZERO) with blending enabled at one slot only.
  void BlendAtSlot(int slot) {
    D3D10_BLEND_DESC d = testsupport::BlendDesc(D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD);
    // Slot 0 is switched off before the chosen slot is switched on, so BlendAtSlot(0) still ends
    // with slot 0 enabled. In the other order it would end with no slot blending at all.
    d.BlendEnable[0] = FALSE;
    d.BlendEnable[slot] = TRUE;
    // Opening the write mask of every slot leaves the enable flags as the only difference between
    // slots. With ONE and ZERO the blended result equals the source, so a draw that goes through
    // shows the same colour as one without blending.
    for (UINT8& mask : d.RenderTargetWriteMask) mask = D3D10_COLOR_WRITE_ENABLE_ALL;
    ID3D10BlendState* state = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&d, &state), S_OK);
    device_->OMSetBlendState(Keep(state), nullptr, 0xffffffff);
  }

 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the flag is already set when
  // DeviceTest::SetUp runs.
  DebugDeviceTest() { creationFlags_ = D3D10_CREATE_DEVICE_DEBUG; }

  void SetUp() override {
    // A fatal assertion returns only from the function it is written in. Without this wrapper a
    // failed base SetUp would let the next line go on and use device_.
    ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
    ASSERT_EQ(device_->QueryInterface(__uuidof(ID3D10InfoQueue),
                                      reinterpret_cast<void**>(&queue_)),
              S_OK);
    queue_->Release();  // the queue shares the device's references; the fixture holds one
  }

  // A red triangle over the whole 8x8 target, ready to draw.
  void ReadyToDraw(std::shared_ptr<sw::Program> vs = PassThroughVS(),
                   std::shared_ptr<sw::Program> ps = ConstantColorPS()) {
    // ClearState comes first because it unbinds everything, including what the previous rule
    // changed; placed later it would undo this set-up. UsePrograms must precede UseVertices, which
    // builds its layout from the inputs of the program that UsePrograms remembered.
    device_->ClearState();
    MakeTarget(8, 8);
    UsePrograms(vs, ps, {1, 0, 0, 1});
    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    // Three vertices of four floats: 48 bytes with a stride of 16. The layout feeds POSITION
    // alone, which the rule about a layout short of an input relies on.
    UseVertices({e}, kTriangle.data(), UINT(kTriangle.size() * sizeof(Vec4)), sizeof(Vec4));
  }

  // Holds no reference of its own, so it is valid only while the fixture's device is alive and
  // must not be released again by a test.
  ID3D10InfoQueue* queue_ = nullptr;
};

// One row of the draw-rule table. The text is stored without the "Draw: " prefix, which the loop
// adds when it compares. The vertex count is returned by breakIt so that a row can also break the
// count itself; rows that break something else return 3.
struct BrokenRule {
  const char* rule;
  D3D10_MESSAGE_ID id;
  const char* text;
  // Breaks the rule on a device ready to draw; returns the vertex count to draw.
  std::function<UINT(DebugDeviceTest&, ID3D10Device*)> breakIt;
};

// A vertex program with a second input the layout does not feed, and one that writes no
// position.
std::shared_ptr<sw::Program> WantsColourVS() {
  auto p = PassThroughVS();
  p->inputs.push_back(Element("COLOR", 1));
  return p;
}
std::shared_ptr<sw::Program> NoPositionVS() {
  auto p = PassThroughVS();
  p->outputs = {Element("TEXCOORD", 2)};
  return p;
}

// A geometry program that takes triangles of one SV_Position register a vertex and appends
// them unchanged, one strip each, written straight into the stream as the machine's Append
// does.
std::shared_ptr<sw::Program> PassThroughGS() {
  // Input is indexed register, component, lane, while the output stores each vertex's four floats
  // together, so the copy transposes. With one register per vertex, input register k is vertex k.
  // For lane 2, vertex 1, with maxVertices 3 and registers 1, the output starts at float ((2 * 3 +
  // 1) * 1) * 4 = 28.
  auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch& b, const std::byte*) {
    sw::GeometryOutput& out = *b.geometry;
    for (int l = 0; l < b.count; ++l) {
      for (uint32_t k = 0; k < 3; ++k) {
        float* v = &out.vertices[((size_t(l) * out.maxVertices + k) * out.registers) * 4];
        for (int c = 0; c < 4; ++c) v[c] = b.input[k][c][l];
        // True for vertex 0 of each lane only, which makes the three vertices one strip. For lane
        // 2 the flags sit at 6, 7 and 8, and only 6 is set.
        out.startsStrip[size_t(l) * out.maxVertices + k] = k == 0;
      }
      out.count[l] = 3;
    }
  });
  // These declarations have to agree with the lambda above: it writes three vertices of one
  // register for each lane, so a maxVertices below 3 would make one lane's vertices run into the
  // next lane's.
  p->stage = sw::ShaderStage::Geometry;
  p->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  p->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
  p->geometry.input = sw::Primitive::Triangle;
  p->geometry.registersPerVertex = 1;
  p->geometry.stream = sw::Primitive::Triangle;
  p->geometry.maxVertices = 3;
  return p;
}

// Binds gs, changed by change, as the geometry shader.
void UseGS(DebugDeviceTest& t, ID3D10Device* d, const std::function<void(sw::Program&)>& change) {
  // A new program is made on each call and changed before the shader is created from it, so one
  // row's change cannot carry over into another row. Passing a change that does nothing binds the
  // working pass-through.
  auto gs = PassThroughGS();
  change(*gs);
  ID3D10GeometryShader* shader = nullptr;
  EXPECT_EQ(sw::CreateGeometryShaderFromProgram(d, gs, &shader), S_OK);
  d->GSSetShader(t.Keep(shader));
}

// Each row starts again from ReadyToDraw, so the rules are independent and their order in the
// table does not matter. The three draws after the loop are the counterpart: they show that the
// set-up draws when nothing is broken, and that an integer target or a geometry shader alone does
// not set off a rule.
TEST_F(DebugDeviceTest, EachBrokenDrawRuleSkipsTheDrawAndSaysWhy) {
  // breakIt runs after the queue is emptied, so a row may use only calls that the device accepts
  // silently. A setter that left a message of its own would make two and fail the size check.
  const BrokenRule rules[] = {
      {"two vertices", D3D10_MESSAGE_ID_DEVICE_DRAW_VERTEX_COUNT_TOO_SMALL,
       "the vertex count makes no whole primitive", [](DebugDeviceTest&, ID3D10Device*) { return 2u; }},
      {"undefined topology", D3D10_MESSAGE_ID_DEVICE_DRAW_TOPOLOGY_UNSUPPORTED,
       "no primitive topology is set",
       [](DebugDeviceTest&, ID3D10Device* d) {
         d->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED);
         return 3u;
       }},
      {"no vertex shader", D3D10_MESSAGE_ID_DEVICE_DRAW_VERTEX_SHADER_NOT_SET,
       "no vertex shader is bound", [](DebugDeviceTest&, ID3D10Device* d) {
         d->VSSetShader(nullptr);
         return 3u;
       }},
      {"no pixel shader", D3D10_MESSAGE_ID_DEVICE_DRAW_PIXEL_SHADER_NOT_SET,
       "no pixel shader is bound", [](DebugDeviceTest&, ID3D10Device* d) {
         d->PSSetShader(nullptr);
         return 3u;
       }},
      {"nothing to draw into", D3D10_MESSAGE_ID_DEVICE_DRAW_RENDERTARGETVIEW_NOT_SET,
       "no render target and no depth-stencil view is bound", [](DebugDeviceTest&, ID3D10Device* d) {
         d->OMSetRenderTargets(0, nullptr, nullptr);
         return 3u;
       }},
      {"sample mask without sample 0", D3D10_MESSAGE_ID_DEVICE_DRAW_SAMPLE_MASK_EXCLUDES_TARGET,
       "the sample mask leaves out the render target's only sample",
       [](DebugDeviceTest&, ID3D10Device* d) {
         // The mask has every bit but bit 0 set. A target with one sample has only sample 0, so no
         // sample is left to write. The null state selects default blending, so the mask alone is
         // at fault.
         d->OMSetBlendState(nullptr, nullptr, 0xfffffffe);
         return 3u;
       }},
      {"scissor rectangle empty", D3D10_MESSAGE_ID_DEVICE_DRAW_VIEWPORT_OUTSIDE_TARGET,
       "the viewport and scissor rectangle cover no pixel of the render target",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         D3D10_RASTERIZER_DESC r = testsupport::RasterizerDesc(D3D10_CULL_NONE);
         // Scissor rectangles count only while this is on; with it off the missing rectangle would
         // not matter and the triangle would be drawn.
         r.ScissorEnable = TRUE;
         ID3D10RasterizerState* state = nullptr;
         EXPECT_EQ(d->CreateRasterizerState(&r, &state), S_OK);
         d->RSSetState(t.Keep(state));  // and no rectangle set: the scissor is empty
         return 3u;
       }},
      {"no viewport", D3D10_MESSAGE_ID_DEVICE_DRAW_VIEWPORT_NOT_SET, "no viewport is set",
       [](DebugDeviceTest&, ID3D10Device* d) {
         d->RSSetViewports(0, nullptr);
         return 3u;
       }},
      {"no input layout", D3D10_MESSAGE_ID_DEVICE_DRAW_INPUTLAYOUT_NOT_SET,
       "the vertex shader has inputs but no input layout is bound",
       [](DebugDeviceTest&, ID3D10Device* d) {
         d->IASetInputLayout(nullptr);
         return 3u;
       }},
      {"layout short of an input", D3D10_MESSAGE_ID_DEVICE_DRAW_INPUTLAYOUT_MISMATCH,
       "the input layout does not feed every vertex shader input",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         // The layout built by ReadyToDraw stays bound and is not rebuilt. It feeds POSITION only,
         // while the new shader also asks for COLOR.
         ID3D10VertexShader* vs = nullptr;
         EXPECT_EQ(sw::CreateVertexShaderFromProgram(d, WantsColourVS(), &vs), S_OK);
         d->VSSetShader(t.Keep(vs));
         return 3u;
       }},
      {"no position written", D3D10_MESSAGE_ID_DEVICE_DRAW_POSITION_NOT_WRITTEN,
       "the vertex shader writes no SV_Position", [](DebugDeviceTest& t, ID3D10Device* d) {
         // This program keeps the inputs of the pass-through one, so the bound layout still feeds
         // it and the missing position output is what the draw reports.
         ID3D10VertexShader* vs = nullptr;
         EXPECT_EQ(sw::CreateVertexShaderFromProgram(d, NoPositionVS(), &vs), S_OK);
         d->VSSetShader(t.Keep(vs));
         return 3u;
       }},
      {"pixel input nobody writes", D3D10_MESSAGE_ID_DEVICE_SHADER_LINKAGE_SEMANTICNAME_NOT_FOUND,
       "a pixel shader input has no vertex shader output of its semantic",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         ID3D10PixelShader* ps = nullptr;
         EXPECT_EQ(sw::CreatePixelShaderFromProgram(d, InterpolatedColorPS(), &ps), S_OK);
         d->PSSetShader(t.Keep(ps));
         return 3u;
       }},
      {"geometry input primitive not the topology's",
       D3D10_MESSAGE_ID_DEVICE_DRAW_GS_INPUT_PRIMITIVE_MISMATCH,
       "the geometry shader's input primitive does not match the primitive topology",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         // The topology is still the triangle list from UseVertices, so a shader declared to take
         // lines cannot be fed.
         UseGS(t, d, [](sw::Program& gs) { gs.geometry.input = sw::Primitive::Line; });
         return 3u;
       }},
      {"geometry input nobody writes", D3D10_MESSAGE_ID_DEVICE_SHADER_LINKAGE_SEMANTICNAME_NOT_FOUND,
       "a geometry shader input has no vertex shader output of its semantic",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         UseGS(t, d, [](sw::Program& gs) { gs.inputs = {Element("TEXCOORD", 0)}; });
         return 3u;
       }},
      {"geometry shader without a position", D3D10_MESSAGE_ID_DEVICE_DRAW_POSITION_NOT_WRITTEN,
       "the geometry shader writes no SV_Position",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         UseGS(t, d, [](sw::Program& gs) { gs.outputs = {Element("TEXCOORD", 0)}; });
         return 3u;
       }},
      {"pixel input the geometry shader does not write",
       D3D10_MESSAGE_ID_DEVICE_SHADER_LINKAGE_SEMANTICNAME_NOT_FOUND,
       "a pixel shader input has no geometry shader output of its semantic",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         ID3D10PixelShader* ps = nullptr;
         EXPECT_EQ(sw::CreatePixelShaderFromProgram(d, InterpolatedColorPS(), &ps), S_OK);
         d->PSSetShader(t.Keep(ps));
         // The geometry shader is bound unchanged, so the pixel shader's input is now matched
         // against its outputs and not the vertex shader's. The message id is the same as in the
         // vertex shader row; only the text tells the two apart.
         UseGS(t, d, [](sw::Program&) {});
         return 3u;
       }},
      {"geometry constants too short", D3D10_MESSAGE_ID_DEVICE_DRAW_CONSTANT_BUFFER_TOO_SMALL,
       "a shader reads more constant bytes than the buffer at slot 0 holds",
       [](DebugDeviceTest& t, ID3D10Device* d) {
         // UsePrograms binds its constant buffer to the pixel stage alone, so geometry slot 0 is
         // empty after ClearState: 0 bytes against the 16 asked for.
         UseGS(t, d, [](sw::Program& gs) { gs.constantBytes = 16; });
         return 3u;
       }},
      {"constants too short", D3D10_MESSAGE_ID_DEVICE_DRAW_CONSTANT_BUFFER_TOO_SMALL,
       "a shader reads more constant bytes than the buffer at slot 0 holds",
       [](DebugDeviceTest&, ID3D10Device* d) {
         // Setting zero buffers changes no slot, so the null array has to be accepted without a
         // message. The next call passes a real array holding one null, and that is what empties
         // slot 0.
         d->PSSetConstantBuffers(0, 0, nullptr);
         ID3D10Buffer* none = nullptr;
         d->PSSetConstantBuffers(0, 1, &none);
         return 3u;
       }},
      {"blending at slot 1, whose target is UINT",
       D3D10_MESSAGE_ID_DEVICE_DRAW_OM_RENDER_TARGET_DOES_NOT_SUPPORT_BLENDING,
       "blending is enabled for a render target whose format does not blend (UINT or SINT)",
       [](DebugDeviceTest& t, ID3D10Device*) {
         // Blending is on for slot 1 only, which holds the UINT texture. The later draw with
         // BlendAtSlot(0) keeps the same two targets and must go through, so the rule has to pair
         // each slot's flag with that slot's format.
         t.BindIntegerTargetAtSlot1();
         t.BlendAtSlot(1);
         return 3u;
       }},
      {"viewport beside the target", D3D10_MESSAGE_ID_DEVICE_DRAW_VIEWPORT_OUTSIDE_TARGET,
       "the viewport and scissor rectangle cover no pixel of the render target",
       [](DebugDeviceTest&, ID3D10Device* d) {
         // The viewport spans x from 100 to 108 and the target ends at 8, so they share no pixel.
         // A viewport is set all the same, so the id differs from the row with none.
         D3D10_VIEWPORT vp = {100, 0, 8, 8, 0, 1};
         d->RSSetViewports(1, &vp);
         return 3u;
       }},
  };
  for (const BrokenRule& r : rules) {
    SCOPED_TRACE(r.rule);
    ASSERT_NO_FATAL_FAILURE(ReadyToDraw());
    queue_->ClearStoredMessages();
    UINT count = r.breakIt(*this, device_);
    device_->Draw(count, 0);
    // The read comes before the messages are collected, so ReadBack must not leave a message
    // either, or the count below would be 2.
    EXPECT_EQ(CountNot(ReadBack(), 0), 0) << "the draw was skipped";
    auto messages = Messages(queue_);
    // Fatal, because the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, r.id);
    EXPECT_EQ(messages[0].second, std::string("Draw: ") + r.text);
  }
  // The same set-up, unbroken, draws and says nothing.
  ASSERT_NO_FATAL_FAILURE(ReadyToDraw());
  queue_->ClearStoredMessages();
  device_->Draw(3, 0);
  // 8 x 8 = 64: the triangle leaves no pixel at the background value 0.
  EXPECT_EQ(CountNot(ReadBack(), 0), 64);
  EXPECT_EQ(queue_->GetNumStoredMessages(), 0u);
  // Blending at slot 0 beside an integer target at slot 1 that does not blend.
  ASSERT_NO_FATAL_FAILURE(ReadyToDraw());
  BindIntegerTargetAtSlot1();
  BlendAtSlot(0);
  queue_->ClearStoredMessages();
  device_->Draw(3, 0);
  EXPECT_EQ(CountNot(ReadBack(), 0), 64) << "blending where the target blends";
  EXPECT_EQ(queue_->GetNumStoredMessages(), 0u);
  // And through a geometry shader that passes its triangle on.
  ASSERT_NO_FATAL_FAILURE(ReadyToDraw());
  UseGS(*this, device_, [](sw::Program&) {});
  queue_->ClearStoredMessages();
  device_->Draw(3, 0);
  EXPECT_EQ(CountNot(ReadBack(), 0), 64);
  EXPECT_EQ(queue_->GetNumStoredMessages(), 0u);
}

// A render-target view of a new w x h texture; both released with the device's last
// reference to them, after the call under test.
ID3D10RenderTargetView* TargetView(ID3D10Device* d, UINT w, UINT h) {
  D3D10_TEXTURE2D_DESC desc = {w, h, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                               D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 0};
  ID3D10Texture2D* texture = nullptr;
  EXPECT_EQ(d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D10RenderTargetView* view = nullptr;
  // Returns null when the texture or the view could not be made, which is why callers test the
  // view before they release it.
  if (texture) {
    EXPECT_EQ(d->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    texture->Release();  // the view holds it
  }
  return view;
}

// Each case makes one call that the device must ignore or refuse and expects one message of error
// severity. Most cases are setters and take the default category; creation cases name theirs. The
// state is not reset between cases, which does no harm as nothing is drawn.
TEST_F(DebugDeviceTest, IgnoredSettersAndRefusedCreationsSayWhy) {
  struct Case {
    const char* what;
    std::function<void(ID3D10Device*)> call;
    D3D10_MESSAGE_ID id;
    const char* text;  // a part of the message
    // An ignored setter's message is of state setting, a refused creation's of state creation.
    D3D10_MESSAGE_CATEGORY category = D3D10_MESSAGE_CATEGORY_STATE_SETTING;
  } cases[] = {
      {"constant buffer slots past the end",
       [](ID3D10Device* d) { d->VSSetConstantBuffers(14, 1, nullptr); },
       D3D10_MESSAGE_ID_DEVICE_SETCONSTANTBUFFERS_INVALID, "VSSetConstantBuffers"},
      {"a vertex buffer bound as constants",
       [](ID3D10Device* d) {
         float data[4] = {};
         D3D10_BUFFER_DESC desc = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
         D3D10_SUBRESOURCE_DATA init = {data, 0, 0};
         ID3D10Buffer* buffer = nullptr;
         ASSERT_EQ(d->CreateBuffer(&desc, &init, &buffer), S_OK);
         d->PSSetConstantBuffers(0, 1, &buffer);
         // Starts out as the buffer itself, so reading null afterwards shows that the getter wrote
         // an empty slot and did not merely leave the variable alone.
         ID3D10Buffer* bound = buffer;
         d->PSGetConstantBuffers(0, 1, &bound);
         EXPECT_EQ(bound, nullptr) << "bound as null";
         buffer->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_SETCONSTANTBUFFERS_INVALID, "without D3D10_BIND_CONSTANT_BUFFER"},
      {"seventeen viewports",
       [](ID3D10Device* d) {
         D3D10_VIEWPORT vps[17] = {};
         d->RSSetViewports(17, vps);
       },
       D3D10_MESSAGE_ID_DEVICE_RSSETVIEWPORTS_INVALID, "RSSetViewports"},
      {"depth range outside [0, 1]",
       [](ID3D10Device* d) {
         D3D10_VIEWPORT vp = {0, 0, 8, 8, 0, 2};
         d->RSSetViewports(1, &vp);
       },
       D3D10_MESSAGE_ID_DEVICE_RSSETVIEWPORTS_INVALID, "RSSetViewports: MaxDepth must be 0 to 1"},
      {"a least depth past 1",
       [](ID3D10Device* d) {
         // MinDepth 1.5 is out of range and also greater than MaxDepth 1, yet a single message is
         // expected, and it must name MinDepth.
         D3D10_VIEWPORT vp = {0, 0, 8, 8, 1.5f, 1};
         d->RSSetViewports(1, &vp);
       },
       D3D10_MESSAGE_ID_DEVICE_RSSETVIEWPORTS_INVALID, "RSSetViewports: MinDepth must be 0 to 1"},
      {"a buffer without vertex binding at an input slot",
       [](ID3D10Device* d) {
         const float zeros[4] = {};
         D3D10_BUFFER_DESC desc = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
         const D3D10_SUBRESOURCE_DATA init = {zeros, 0, 0};
         ID3D10Buffer* b = nullptr;
         EXPECT_EQ(d->CreateBuffer(&desc, &init, &b), S_OK);
         const UINT stride = 16, offset = 0;
         d->IASetVertexBuffers(0, 1, &b, &stride, &offset);
         ID3D10Buffer* bound = b;
         d->IAGetVertexBuffers(0, 1, &bound, nullptr, nullptr);
         EXPECT_EQ(bound, nullptr) << "bound as null";
         if (bound) bound->Release();
         b->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_IASETVERTEXBUFFERS_INVALID, "without D3D10_BIND_VERTEX_BUFFER"},
      {"no array of offsets",
       [](ID3D10Device* d) {
         // The buffer in the array is null too, but with a count of 1 both the strides and the
         // offsets still have to be given.
         ID3D10Buffer* none = nullptr;
         const UINT stride = 16;
         d->IASetVertexBuffers(0, 1, &none, &stride, nullptr);
       },
       D3D10_MESSAGE_ID_DEVICE_IASETVERTEXBUFFERS_INVALID, "strides or offsets is null"},
      {"no array of scissor rectangles",
       [](ID3D10Device* d) { d->RSSetScissorRects(1, nullptr); },
       D3D10_MESSAGE_ID_DEVICE_RSSETVIEWPORTS_INVALID, "no array of rectangles"},
      {"render targets of two sizes",
       [](ID3D10Device* d) {
         // Only the width differs here, 8 against 4, and only the height in the case after it, so
         // a check of one dimension alone would fail one of the two.
         ID3D10RenderTargetView* views[2] = {TargetView(d, 8, 8), TargetView(d, 4, 8)};
         d->OMSetRenderTargets(2, views, nullptr);
         for (ID3D10RenderTargetView* v : views)
           if (v) v->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_OMSETRENDERTARGETS_INVALID, "differ in size"},
      {"render targets of two heights",
       [](ID3D10Device* d) {
         ID3D10RenderTargetView* views[2] = {TargetView(d, 8, 8), TargetView(d, 8, 4)};
         d->OMSetRenderTargets(2, views, nullptr);
         for (ID3D10RenderTargetView* v : views)
           if (v) v->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_OMSETRENDERTARGETS_INVALID, "differ in size"},
      {"a stream-output target without vertex binding at an input slot",
       [](ID3D10Device* d) {
         // The buffer is a valid stream-output target, so SOSetTargets must accept it silently;
         // the one message has to come from the input slot. It is unbound from stream output
         // before its release so that the device does not keep it bound.
         D3D10_BUFFER_DESC desc = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_STREAM_OUTPUT, 0, 0};
         ID3D10Buffer* b = nullptr;
         ASSERT_EQ(d->CreateBuffer(&desc, nullptr, &b), S_OK);
         const UINT offset = 0, stride = 16;
         d->SOSetTargets(1, &b, &offset);
         d->IASetVertexBuffers(0, 1, &b, &stride, &offset);
         d->SOSetTargets(0, nullptr, nullptr);
         b->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_IASETVERTEXBUFFERS_INVALID, "without D3D10_BIND_VERTEX_BUFFER"},
      {"a render-target view of another device's texture",
       [](ID3D10Device* d) {
         // The second device is created without the debug flag, and the queue under test belongs
         // to d, so making the foreign texture adds nothing to it. GetResource adds a reference,
         // hence the separate release of the texture as well as of the view and the device.
         ID3D10Device* other = nullptr;
         ASSERT_EQ(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                     D3D10_SDK_VERSION, &other),
                   S_OK);
         ID3D10RenderTargetView* theirs = TargetView(other, 8, 8);
         ID3D10Resource* texture = nullptr;
         if (theirs) theirs->GetResource(&texture);
         ID3D10RenderTargetView* view = nullptr;
         EXPECT_EQ(d->CreateRenderTargetView(texture, nullptr, &view), E_INVALIDARG);
         EXPECT_EQ(view, nullptr);
         if (texture) texture->Release();
         if (theirs) theirs->Release();
         other->Release();
       },
       D3D10_MESSAGE_ID_CREATERENDERTARGETVIEW_INVALIDARG, "must be a 2D texture",
       D3D10_MESSAGE_CATEGORY_STATE_CREATION},
      {"one texture at two slots",
       [](ID3D10Device* d) {
         // Two different views of one texture: their sizes agree, so the size rule cannot apply,
         // and the device has to compare the textures behind the views and not the view pointers.
         ID3D10RenderTargetView* view = TargetView(d, 8, 8);
         ID3D10Resource* texture = nullptr;
         ID3D10RenderTargetView* views[2] = {view, nullptr};
         if (view) {
           view->GetResource(&texture);
           EXPECT_EQ(d->CreateRenderTargetView(texture, nullptr, &views[1]), S_OK);
         }
         d->OMSetRenderTargets(2, views, nullptr);
         for (ID3D10RenderTargetView* v : views)
           if (v) v->Release();
         if (texture) texture->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_OMSETRENDERTARGETS_INVALID, "one texture is bound at two slots"},
      {"a depth-stencil buffer of another size than the targets",
       [](ID3D10Device* d) {
         ID3D10RenderTargetView* view = TargetView(d, 8, 8);
         D3D10_TEXTURE2D_DESC desc = {8, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0},
                                      D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
         ID3D10Texture2D* depth = nullptr;
         ASSERT_EQ(d->CreateTexture2D(&desc, nullptr, &depth), S_OK);
         ID3D10DepthStencilView* dsv = nullptr;
         EXPECT_EQ(d->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
         d->OMSetRenderTargets(1, &view, dsv);
         if (dsv) dsv->Release();
         depth->Release();
         if (view) view->Release();
       },
       D3D10_MESSAGE_ID_DEVICE_OMSETRENDERTARGETS_INVALID, "depth-stencil buffer differs in size"},
      {"a depth-stencil view of another format",
       [](ID3D10Device* d) {
         D3D10_TEXTURE2D_DESC desc = {8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0},
                                      D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 0};
         ID3D10Texture2D* depth = nullptr;
         ASSERT_EQ(d->CreateTexture2D(&desc, nullptr, &depth), S_OK);
         // Zeroed, so the view asks for mip level 0 and the format is the only thing that does not
         // fit the D24_UNORM_S8_UINT texture.
         D3D10_DEPTH_STENCIL_VIEW_DESC vd = {};
         vd.Format = DXGI_FORMAT_D16_UNORM;
         vd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
         ID3D10DepthStencilView* dsv = nullptr;
         EXPECT_EQ(d->CreateDepthStencilView(depth, &vd, &dsv), E_INVALIDARG);
         EXPECT_EQ(dsv, nullptr);
         depth->Release();
       },
       D3D10_MESSAGE_ID_CREATEDEPTHSTENCILVIEW_INVALIDARG, "Format of the view",
       D3D10_MESSAGE_CATEGORY_STATE_CREATION},
      {"a blend factor that is not one",
       [](ID3D10Device* d) {
         // Zeroing leaves blending disabled at every slot, and the factor is still checked. The
         // other factors and operations are set to valid values so that SrcBlend is the one field
         // to complain about.
         D3D10_BLEND_DESC desc = {};
         desc.SrcBlend = D3D10_BLEND(999);
         desc.DestBlend = D3D10_BLEND_ZERO;
         desc.BlendOp = D3D10_BLEND_OP_ADD;
         desc.SrcBlendAlpha = D3D10_BLEND_ONE;
         desc.DestBlendAlpha = D3D10_BLEND_ZERO;
         desc.BlendOpAlpha = D3D10_BLEND_OP_ADD;
         ID3D10BlendState* state = nullptr;
         EXPECT_EQ(d->CreateBlendState(&desc, &state), E_INVALIDARG);
       },
       D3D10_MESSAGE_ID_CREATEBLENDSTATE_INVALIDARG, "SrcBlend", D3D10_MESSAGE_CATEGORY_STATE_CREATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_->ClearStoredMessages();
    c.call(device_);
    auto messages = Messages(queue_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, c.id);
    EXPECT_NE(messages[0].second.find(c.text), std::string::npos) << messages[0].second;
    // Reads message 0 a second time, for the fields that Messages does not return.
    const auto kind = KindOf(queue_, 0);
    EXPECT_EQ(kind.first, c.category);
    EXPECT_EQ(kind.second, D3D10_MESSAGE_SEVERITY_ERROR);
  }
}

// Nothing empties the queue first, so this also relies on SetUp leaving no message behind: one
// already stored would raise the discarded count above 1.
TEST_F(DebugDeviceTest, TheQueueKeepsTheNewestMessagesUpToItsLimit) {
  EXPECT_EQ(queue_->GetMessageCountLimit(), UINT64(D3D10_INFO_QUEUE_DEFAULT_MESSAGE_COUNT_LIMIT));
  ASSERT_EQ(queue_->SetMessageCountLimit(2), S_OK);
  for (const char* text : {"one", "two", "three"})
    ASSERT_EQ(queue_->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_INFO, text), S_OK);
  auto messages = Messages(queue_);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "two");
  EXPECT_EQ(messages[1].second, "three");
  EXPECT_EQ(queue_->GetNumMessagesDiscardedByMessageCountLimit(), 1u);
  SIZE_T needed = 0;
  ASSERT_EQ(queue_->GetMessage(0, nullptr, &needed), S_FALSE);
  // The struct followed by the text and its zero: sizeof(D3D10_MESSAGE) + 3 + 1 for "two".
  EXPECT_EQ(needed, sizeof(D3D10_MESSAGE) + std::strlen("two") + 1);
  std::vector<std::byte> buffer(needed);
  SIZE_T short1 = needed - 1;
  EXPECT_EQ(queue_->GetMessage(0, reinterpret_cast<D3D10_MESSAGE*>(buffer.data()), &short1),
            E_INVALIDARG)
      << "no room for the text's terminating zero";
  // Two messages are stored, so 1 is the last index.
  EXPECT_EQ(queue_->GetMessage(2, nullptr, &needed), E_INVALIDARG) << "past the end";
  // A lower limit drops the oldest at once.
  ASSERT_EQ(queue_->SetMessageCountLimit(1), S_OK);
  messages = Messages(queue_);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "three");
  // The count adds up over the queue's life: "one" was dropped when "three" arrived, and "two"
  // when the limit fell to 1.
  EXPECT_EQ(queue_->GetNumMessagesDiscardedByMessageCountLimit(), 2u);
  // The queue is the device: it counts as one of the device's references.
  ID3D10Device* again = nullptr;
  ASSERT_EQ(queue_->QueryInterface(__uuidof(ID3D10Device), reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, device_);
  again->Release();
}

// A message keeps the category, severity and id it was added with; an application's own
// is APPLICATION_DEFINED with no id of the device's. A message needs its text.
TEST_F(DebugDeviceTest, MessagesKeepWhatTheyWereAddedWith) {
  queue_->ClearStoredMessages();
  ASSERT_EQ(queue_->AddMessage(D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_SEVERITY_WARNING,
                               D3D10_MESSAGE_ID_DEVICE_DRAW_VIEWPORT_NOT_SET, "mine"),
            S_OK);
  ASSERT_EQ(queue_->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_ERROR, "the program's"), S_OK);
  EXPECT_EQ(queue_->AddMessage(D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_SEVERITY_INFO,
                               D3D10_MESSAGE_ID_UNKNOWN, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(queue_->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_INFO, nullptr), E_INVALIDARG);
  // Two and not four: the calls without a text were refused and also stored nothing.
  ASSERT_EQ(queue_->GetNumStoredMessages(), 2u);
  const struct {
    D3D10_MESSAGE_CATEGORY category;
    D3D10_MESSAGE_SEVERITY severity;
    D3D10_MESSAGE_ID id;
    const char* text;
  } expected[] = {
      {D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_SEVERITY_WARNING,
       D3D10_MESSAGE_ID_DEVICE_DRAW_VIEWPORT_NOT_SET, "mine"},
      {D3D10_MESSAGE_CATEGORY_APPLICATION_DEFINED, D3D10_MESSAGE_SEVERITY_ERROR,
       D3D10_MESSAGE_ID_UNKNOWN, "the program's"},
  };
  // Reads the messages itself because it compares all four fields, which Messages and KindOf
  // return only in part. The index is also the order in which the messages were added.
  for (UINT64 i = 0; i < 2; ++i) {
    SIZE_T size = 0;
    ASSERT_EQ(queue_->GetMessage(i, nullptr, &size), S_FALSE);
    std::vector<std::byte> buffer(size);
    auto* m = reinterpret_cast<D3D10_MESSAGE*>(buffer.data());
    ASSERT_EQ(queue_->GetMessage(i, m, &size), S_OK);
    EXPECT_EQ(m->Category, expected[i].category) << i;
    EXPECT_EQ(m->Severity, expected[i].severity) << i;
    EXPECT_EQ(m->ID, expected[i].id) << i;
    EXPECT_STREQ(m->pDescription, expected[i].text);
  }
}

TEST_F(DeviceTest, WithoutTheDebugFlagThereIsNoQueue) {
  // A non-null starting value, never dereferenced, so that the null check below proves
  // QueryInterface cleared the pointer when it failed.
  ID3D10InfoQueue* queue = reinterpret_cast<ID3D10InfoQueue*>(1);
  EXPECT_EQ(device_->QueryInterface(__uuidof(ID3D10InfoQueue), reinterpret_cast<void**>(&queue)),
            E_NOINTERFACE);
  EXPECT_EQ(queue, nullptr);
}

// Each of the device's limits, at its edge and one past it: the edge is taken, one past is
// refused with "<field> must be <min> to <max>". The numbers are the platform's documented
// limits, written here rather than read from our headers.
TEST_F(DebugDeviceTest, LimitsHoldToTheEdgeAndSayWhichInOneShape) {
  using Call = std::function<void(ID3D10Device*, int64_t)>;
  // A null output pointer asks Direct3D 10 only to validate the description, so no texture of 8192
  // texels is made at the edge. The buffer calls below do the same, which spares an allocation of
  // 128 MB.
  const Call texture = [](ID3D10Device* d, int64_t v) {  // v wide, 1 high
    D3D10_TEXTURE2D_DESC t = {UINT(v), 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                              D3D10_USAGE_DEFAULT, 0, 0, 0};
    d->CreateTexture2D(&t, nullptr, nullptr);
  };
  const Call tall = [](ID3D10Device* d, int64_t v) {
    D3D10_TEXTURE2D_DESC t = {1, UINT(v), 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                              D3D10_USAGE_DEFAULT, 0, 0, 0};
    d->CreateTexture2D(&t, nullptr, nullptr);
  };
  const Call buffer = [](ID3D10Device* d, int64_t v) {
    // Bound as a vertex buffer because a constant buffer's size must be a multiple of 16, and
    // 134217729 would then break two rules at once.
    D3D10_BUFFER_DESC b = {UINT(v), D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    d->CreateBuffer(&b, nullptr, nullptr);
  };
  // v elements, or one element edited by `edit`; no bytecode, so the elements are all checked.
  const auto layout = [](std::function<void(D3D10_INPUT_ELEMENT_DESC&, int64_t)> edit) {
    // The edit function is captured by value because the returned lambda outlives the parameter.
    // Without one, v is the number of elements; with one, a single element is passed and v goes
    // into the field that the function sets.
    return [edit](ID3D10Device* d, int64_t v) {
      // Twenty elements leave room for the refused count of 17, and the index i keeps each
      // semantic distinct so that no duplicate gets in the way.
      D3D10_INPUT_ELEMENT_DESC e[20];
      for (UINT i = 0; i < 20; ++i)
        e[i] = {"TEXCOORD", i, DXGI_FORMAT_R32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
                D3D10_INPUT_PER_VERTEX_DATA, 0};
      UINT n = 1;
      if (edit) edit(e[0], v); else n = UINT(v);
      ID3D10InputLayout* out = nullptr;
      d->CreateInputLayout(e, n, nullptr, 0, &out);
      if (out) out->Release();
    };
  };
  const auto viewport = [](std::function<void(D3D10_VIEWPORT&, int64_t)> edit) {
    return [edit](ID3D10Device* d, int64_t v) {
      // A valid viewport to begin with, so that only the edited field can be out of range.
      D3D10_VIEWPORT vp = {0, 0, 8, 8, 0, 1};
      edit(vp, v);
      d->RSSetViewports(1, &vp);
    };
  };
  struct Case {
    const char* what;
    Call call;
    // The last value accepted and the first refused, in whichever direction the limit lies: 8192
    // and 8193 for a greatest width, 1 and 0 for the least. The element offset steps from 2048 to
    // 2052 because a 32-bit float must stay aligned to 4 bytes. Signed 64-bit values carry both
    // -16385 and 134217729 without wrapping.
    int64_t edge, past;
    const char* message;  // the whole message for `past`
  } cases[] = {
      {"texture width", texture, 8192, 8193, "Width must be 1 to 8192"},
      {"zero texture width", texture, 1, 0, "Width must be 1 to 8192"},
      {"texture height", tall, 8192, 8193, "Height must be 1 to 8192"},
      {"buffer size", buffer, 128 << 20, (128 << 20) + 1, "ByteWidth must be 1 to 134217728"},
      {"input elements", layout(nullptr), 16, 17, "NumElements must be 1 to 16"},
      {"input slot", layout([](auto& e, int64_t v) { e.InputSlot = UINT(v); }), 15, 16,
       "InputSlot must be 0 to 15"},
      {"element offset", layout([](auto& e, int64_t v) { e.AlignedByteOffset = UINT(v); }), 2048,
       2052, "AlignedByteOffset must be 0 to 2048"},
      {"constant buffer slots", [](ID3D10Device* d, int64_t v) {
         // Start v - 1 with one buffer makes the sum v. At 14 this sets slot 13, the last one; at
         // 15 it starts at slot 14, past the end.
         ID3D10Buffer* none[2] = {};
         d->PSSetConstantBuffers(UINT(v) - 1, 1, none);
       }, 14, 15, "PSSetConstantBuffers: StartSlot + NumBuffers must be 0 to 14"},
      {"vertex buffer slots", [](ID3D10Device* d, int64_t v) {
         // Seventeen entries, so even the refused call passes arrays as long as its count. The
         // same zeros serve as strides and as offsets.
         ID3D10Buffer* none[17] = {};
         UINT zero[17] = {};
         d->IASetVertexBuffers(0, UINT(v), none, zero, zero);
       }, 16, 17, "IASetVertexBuffers: StartSlot + NumBuffers must be 0 to 16"},
      {"viewports", [](ID3D10Device* d, int64_t v) {
         D3D10_VIEWPORT vps[17] = {};
         d->RSSetViewports(UINT(v), vps);
       }, 16, 17, "RSSetViewports: NumViewports must be 0 to 16"},
      {"viewport left", viewport([](auto& vp, int64_t v) { vp.TopLeftX = INT(v); }), -16384,
       -16385, "RSSetViewports: TopLeftX must be -16384 to 16383"},
      {"viewport top", viewport([](auto& vp, int64_t v) { vp.TopLeftY = INT(v); }), 16383, 16384,
       "RSSetViewports: TopLeftY must be -16384 to 16383"},
      {"viewport width", viewport([](auto& vp, int64_t v) { vp.Width = UINT(v); }), 8192, 8193,
       "RSSetViewports: Width must be 0 to 8192"},
      {"viewport height", viewport([](auto& vp, int64_t v) { vp.Height = UINT(v); }), 8192, 8193,
       "RSSetViewports: Height must be 0 to 8192"},
      {"scissor rectangles", [](ID3D10Device* d, int64_t v) {
         D3D10_RECT rects[17] = {};
         d->RSSetScissorRects(UINT(v), rects);
       }, 16, 17, "RSSetScissorRects: NumRects must be 0 to 16"},
      {"render targets", [](ID3D10Device* d, int64_t v) {
         ID3D10RenderTargetView* none[9] = {};
         d->OMSetRenderTargets(UINT(v), none, nullptr);
       }, 8, 9, "OMSetRenderTargets: NumViews must be 0 to 8"},
      {"stream-output targets", [](ID3D10Device* d, int64_t v) {
         ID3D10Buffer* none[5] = {};
         UINT zero[5] = {};
         d->SOSetTargets(UINT(v), none, zero);
       }, 4, 5, "SOSetTargets: NumBuffers must be 0 to 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_->ClearStoredMessages();
    c.call(device_, c.edge);
    // Checks only that this limit's message is absent, not that the queue is empty: the input
    // layout calls pass no bytecode, so they may be refused for another reason even at the edge.
    for (const auto& [id, text] : Messages(queue_))
      EXPECT_NE(text, c.message) << "the edge value " << c.edge << " is refused";
    // Emptied again, or messages from the edge call would be counted with those of the refused
    // one.
    queue_->ClearStoredMessages();
    c.call(device_, c.past);
    auto messages = Messages(queue_);
    ASSERT_EQ(messages.size(), 1u) << "one past the edge, " << c.past;
    EXPECT_EQ(messages[0].second, c.message);
  }
}

}  // namespace
}  // namespace devtest
