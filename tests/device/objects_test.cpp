// Devices, swap chains and resources as objects: creation and its failures, counted
// references, interface queries, the validation layer, and mapping and copying.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "validation.h"

namespace devtest {
namespace {

// A handle no window has; the swap chain may hold it but cannot show anything through it.
HWND FakeWindow() { return reinterpret_cast<HWND>(uintptr_t(0x5eed)); }

DXGI_SWAP_CHAIN_DESC GoodSwapChainDesc() {
  DXGI_SWAP_CHAIN_DESC d = {};
  d.BufferDesc.Width = 64;
  d.BufferDesc.Height = 48;
  d.BufferDesc.RefreshRate = {30, 1};
  d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = 1;
  d.OutputWindow = FakeWindow();
  d.Windowed = TRUE;
  return d;
}

// A reference device and a swap chain of GoodSwapChainDesc().
HRESULT CreateGoodChain(IDXGISwapChain** chain, ID3D10Device** device, UINT moreUsage = 0) {
  DXGI_SWAP_CHAIN_DESC desc = GoodSwapChainDesc();
  desc.BufferUsage |= moreUsage;
  return D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                       D3D10_SDK_VERSION, &desc, chain, device);
}

struct CreateCase {
  const char* proves;
  D3D10_DRIVER_TYPE driver;
  UINT flags;
  UINT sdk;
  void (*edit)(DXGI_SWAP_CHAIN_DESC&);
  HRESULT expected;
  const char* message;  // part of the validation message, or null
};

const CreateCase kCreateCases[] = {
    {"reference driver creates the software device", D3D10_DRIVER_TYPE_REFERENCE, 0,
     D3D10_SDK_VERSION, nullptr, S_OK, nullptr},
    {"debug and single-threaded flags are accepted", D3D10_DRIVER_TYPE_REFERENCE,
     D3D10_CREATE_DEVICE_DEBUG | D3D10_CREATE_DEVICE_SINGLETHREADED, D3D10_SDK_VERSION, nullptr,
     S_OK, nullptr},
    {"no hardware here", D3D10_DRIVER_TYPE_HARDWARE, 0, D3D10_SDK_VERSION, nullptr,
     DXGI_ERROR_UNSUPPORTED, nullptr},
    {"null driver refused", D3D10_DRIVER_TYPE_NULL, 0, D3D10_SDK_VERSION, nullptr, E_INVALIDARG,
     "DriverType"},
    {"WARP refused", D3D10_DRIVER_TYPE_WARP, 0, D3D10_SDK_VERSION, nullptr, E_INVALIDARG,
     "DriverType"},
    {"unknown flag", D3D10_DRIVER_TYPE_REFERENCE, D3D10_CREATE_DEVICE_BGRA_SUPPORT,
     D3D10_SDK_VERSION, nullptr, E_INVALIDARG, "Flags"},
    {"wrong SDK version", D3D10_DRIVER_TYPE_REFERENCE, 0, 28, nullptr, E_INVALIDARG, "SDKVersion"},
    {"bad format", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferDesc.Format = DXGI_FORMAT_R32_FLOAT; }, E_INVALIDARG,
     "BufferDesc.Format"},
    {"multisampling", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Count = 4; }, E_INVALIDARG, "SampleDesc"},
    {"a sample quality above 0", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Quality = 1; }, E_INVALIDARG, "SampleDesc"},
    {"no render-target usage", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferUsage = DXGI_USAGE_SHADER_INPUT; }, E_INVALIDARG,
     "BufferUsage"},
    {"every DXGI_SWAP_CHAIN_FLAG is accepted", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) {
       d.Flags = DXGI_SWAP_CHAIN_FLAG_NONPREROTATED | DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH |
                 DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE;
     },
     S_OK, nullptr},
    {"an unknown swap chain flag", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.Flags = 8; }, E_INVALIDARG, "DXGI_SWAP_CHAIN_FLAG"},
    {"no buffers", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferCount = 0; }, E_INVALIDARG, "BufferCount"},
    {"no window", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.OutputWindow = nullptr; }, E_INVALIDARG, "OutputWindow"},
    {"full screen", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.Windowed = FALSE; }, E_INVALIDARG, "Windowed"},
    {"too wide", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferDesc.Width = 8193; }, E_INVALIDARG,
     "BufferDesc.Width must be 1 to 8192"},
    {"more buffers than a swap chain holds", D3D10_DRIVER_TYPE_REFERENCE, 0, D3D10_SDK_VERSION,
     [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferCount = 17; }, E_INVALIDARG,
     "BufferCount must be 1 to 16"},
    {"zero size takes the client size; a window without one fails", D3D10_DRIVER_TYPE_REFERENCE, 0,
     D3D10_SDK_VERSION, [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferDesc.Width = 0; }, E_INVALIDARG,
     nullptr},
    {"a bad description fails even for hardware", D3D10_DRIVER_TYPE_HARDWARE, 0,
     D3D10_SDK_VERSION, [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Count = 0; }, E_INVALIDARG,
     "SampleDesc"},
};

TEST(CreateDeviceAndSwapChain, ResultsByDriverFlagsAndDescription) {
  for (const CreateCase& c : kCreateCases) {
    long before = platform::LiveObjectCount();
    DXGI_SWAP_CHAIN_DESC desc = GoodSwapChainDesc();
    if (c.edit) c.edit(desc);
    IDXGISwapChain* chain = reinterpret_cast<IDXGISwapChain*>(&desc);  // must be overwritten
    ID3D10Device* device = reinterpret_cast<ID3D10Device*>(&desc);
    HRESULT hr = D3D10CreateDeviceAndSwapChain(nullptr, c.driver, nullptr, c.flags, c.sdk, &desc,
                                               &chain, &device);
    EXPECT_EQ(hr, c.expected) << c.proves;
    if (c.message) {
      EXPECT_NE(std::string(sw::LastValidationError()).find(c.message), std::string::npos)
          << c.proves << ": message was \"" << sw::LastValidationError() << "\"";
    }
    if (FAILED(hr)) {
      EXPECT_EQ(chain, nullptr) << c.proves;
      EXPECT_EQ(device, nullptr) << c.proves;
      EXPECT_EQ(platform::LiveObjectCount(), before) << c.proves << ": something was created";
      continue;
    }
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(device, nullptr);
    chain->Release();
    device->Release();
    EXPECT_EQ(platform::LiveObjectCount(), before) << c.proves;
  }
}

// An out-pointer left null is refused before anything is made, never written through.
TEST(CreateDeviceAndSwapChain, NullOutPointersAreRefused) {
  long before = platform::LiveObjectCount();
  DXGI_SWAP_CHAIN_DESC desc = GoodSwapChainDesc();
  IDXGISwapChain* chain = nullptr;
  ID3D10Device* device = nullptr;
  EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                          D3D10_SDK_VERSION, &desc, &chain, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                          D3D10_SDK_VERSION, &desc, nullptr, &device),
            E_INVALIDARG);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(D3D10CreateBlob(16, nullptr), E_INVALIDARG);
  EXPECT_EQ(platform::LiveObjectCount(), before) << "something was made";
  ID3D10Blob* blob = nullptr;
  ASSERT_EQ(D3D10CreateBlob(16, &blob), S_OK);
  EXPECT_EQ(blob->GetBufferSize(), 16u);
  blob->Release();
}

// Releases in every order leave nothing alive: the swap chain keeps its device, the device
// outlives the children that hold it.
TEST(SwapChain, AnyReleaseOrderIsSafe) {
  for (int order = 0; order < 3; ++order) {
    long before = platform::LiveObjectCount();
    IDXGISwapChain* chain = nullptr;
    ID3D10Device* device = nullptr;
    ASSERT_EQ(CreateGoodChain(&chain, &device), S_OK);
    ID3D10Texture2D* back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)),
              S_OK);
    ID3D10RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &view), S_OK);
    device->OMSetRenderTargets(1, &view, nullptr);  // a binding the caller never clears
    if (order == 0) {
      back->Release();
      view->Release();
      device->Release();
      chain->Release();
    } else if (order == 1) {
      device->Release();
      chain->Release();
      view->Release();
      back->Release();
    } else {
      chain->Release();
      view->Release();
      device->Release();
      back->Release();
    }
    EXPECT_EQ(platform::LiveObjectCount(), before) << "release order " << order;
  }
}

TEST(SwapChain, BackBufferDescriptionAndPresent) {
  IDXGISwapChain* chain = nullptr;
  ID3D10Device* device = nullptr;
  ASSERT_EQ(CreateGoodChain(&chain, &device), S_OK);
  DXGI_SWAP_CHAIN_DESC got = {};
  ASSERT_EQ(chain->GetDesc(&got), S_OK);
  EXPECT_EQ(got.BufferDesc.Width, 64u);
  EXPECT_EQ(got.BufferDesc.Height, 48u);
  EXPECT_EQ(got.BufferDesc.RefreshRate.Numerator, 30u);
  EXPECT_EQ(got.OutputWindow, FakeWindow());

  ID3D10Texture2D* back = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  D3D10_TEXTURE2D_DESC t;
  back->GetDesc(&t);
  EXPECT_EQ(t.Width, 64u);
  EXPECT_EQ(t.Height, 48u);
  EXPECT_EQ(t.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(t.MipLevels, 1u);
  EXPECT_EQ(t.ArraySize, 1u);
  EXPECT_TRUE(t.BindFlags & D3D10_BIND_RENDER_TARGET);
  EXPECT_FALSE(t.BindFlags & D3D10_BIND_SHADER_RESOURCE) << "without DXGI_USAGE_SHADER_INPUT";
  void* other = nullptr;
  EXPECT_EQ(chain->GetBuffer(1, __uuidof(ID3D10Texture2D), &other), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Buffer), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  ID3D10Device* fromChain = nullptr;
  ASSERT_EQ(chain->GetDevice(__uuidof(ID3D10Device), reinterpret_cast<void**>(&fromChain)), S_OK);
  EXPECT_EQ(fromChain, device);
  fromChain->Release();

  // No window behind the handle: present reports it and does not crash.
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->Present(9, 0), DXGI_ERROR_INVALID_CALL) << "sync interval above 4";
  EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
  EXPECT_EQ(chain->GetDesc(nullptr), E_POINTER);
  EXPECT_EQ(chain->GetLastPresentCount(nullptr), E_POINTER);
  EXPECT_EQ(chain->GetDevice(__uuidof(ID3D10Device), nullptr), E_POINTER);
  void* parent = &got;  // must be overwritten
  EXPECT_EQ(chain->GetParent(__uuidof(IUnknown), &parent), E_NOINTERFACE) << "no factory here";
  EXPECT_EQ(parent, nullptr);
  BOOL fullscreen = TRUE;
  IUnknown* output = reinterpret_cast<IUnknown*>(&got);  // must be overwritten
  EXPECT_EQ(chain->GetFullscreenState(&fullscreen, &output), S_OK);
  EXPECT_FALSE(fullscreen);
  EXPECT_EQ(output, nullptr);

  // Buffers resize only when no reference to them is held outside the chain; a count of 0
  // and DXGI_FORMAT_UNKNOWN keep the chain's.
  EXPECT_EQ(chain->ResizeBuffers(0, 32, 16, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL)
      << "the back buffer is held";
  back->Release();
  EXPECT_EQ(chain->ResizeBuffers(0, 32, 16, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  ASSERT_EQ(chain->GetDesc(&got), S_OK);
  EXPECT_EQ(got.BufferDesc.Width, 32u);
  EXPECT_EQ(got.BufferDesc.Height, 16u);
  EXPECT_EQ(got.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(got.BufferCount, 1u);
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  back->GetDesc(&t);
  EXPECT_EQ(t.Width, 32u);
  EXPECT_EQ(t.Height, 16u);
  back->Release();
  // A resize to what a swap chain cannot be is refused and keeps the buffers; the flags given
  // replace the chain's.
  EXPECT_EQ(chain->ResizeBuffers(0, 8, 8, DXGI_FORMAT_R32_FLOAT, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->ResizeBuffers(0, 8, 8, DXGI_FORMAT_UNKNOWN, 0x100), DXGI_ERROR_INVALID_CALL);
  ASSERT_EQ(chain->GetDesc(&got), S_OK);
  EXPECT_EQ(got.BufferDesc.Width, 32u);
  EXPECT_EQ(got.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(chain->ResizeBuffers(0, 8, 8, DXGI_FORMAT_UNKNOWN, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH), S_OK);
  ASSERT_EQ(chain->GetDesc(&got), S_OK);
  EXPECT_EQ(got.Flags, UINT(DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH));
  EXPECT_EQ(got.BufferDesc.Width, 8u);
  chain->Release();
  device->Release();

  // A chain whose buffers are also shader input binds them as shader resources.
  ASSERT_EQ(CreateGoodChain(&chain, &device, DXGI_USAGE_SHADER_INPUT), S_OK);
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  back->GetDesc(&t);
  EXPECT_TRUE(t.BindFlags & D3D10_BIND_SHADER_RESOURCE);
  EXPECT_TRUE(t.BindFlags & D3D10_BIND_RENDER_TARGET);
  back->Release();
  chain->Release();
  device->Release();
  EXPECT_EQ(platform::LiveObjectCount(), 0);
}

// Programs whose signatures use registers the batch does not have, or geometry programs that
// may emit more than 1024 scalars, are refused.
TEST_F(DeviceTest, ProgramsAreRefusedBeyondTheRegistersAndTheGeometryOutputLimit) {
  for (uint32_t reg : {uint32_t(sw::ShaderBatch::kRegisters) - 1, uint32_t(sw::ShaderBatch::kRegisters)}) {
    auto vs = std::make_shared<LambdaProgram>([](sw::ShaderBatch&, const std::byte*) {});
    vs->stage = sw::ShaderStage::Vertex;
    vs->outputs = {Element("SV_Position", reg, 4, sw::SystemValue::Position)};
    ID3D10VertexShader* shader = nullptr;
    const bool fits = reg < uint32_t(sw::ShaderBatch::kRegisters);
    EXPECT_EQ(sw::CreateVertexShaderFromProgram(device_, vs, &shader), fits ? S_OK : E_INVALIDARG)
        << "output register " << reg;
    if (shader) shader->Release();
  }
  // A geometry program's input vertices take registers per vertex times the primitive's
  // vertices: triangles with adjacency of two registers a vertex fill 12, of three 18.
  for (uint32_t perVertex : {2u, 3u}) {
    auto gs = std::make_shared<LambdaProgram>([](sw::ShaderBatch&, const std::byte*) {});
    gs->stage = sw::ShaderStage::Geometry;
    gs->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->geometry.input = sw::Primitive::TriangleAdj;
    gs->geometry.registersPerVertex = perVertex;
    gs->geometry.stream = sw::Primitive::Point;
    gs->geometry.maxVertices = 1;
    ID3D10GeometryShader* shader = nullptr;
    EXPECT_EQ(sw::CreateGeometryShaderFromProgram(device_, gs, &shader),
              perVertex * 6 <= sw::ShaderBatch::kRegisters ? S_OK : E_INVALIDARG)
        << perVertex << " registers a vertex";
    if (shader) shader->Release();
  }
  // Lines with adjacency of four registers a vertex fill all 16.
  {
    auto gs = std::make_shared<LambdaProgram>([](sw::ShaderBatch&, const std::byte*) {});
    gs->stage = sw::ShaderStage::Geometry;
    gs->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->geometry.input = sw::Primitive::LineAdj;
    gs->geometry.registersPerVertex = 4;
    gs->geometry.stream = sw::Primitive::Point;
    gs->geometry.maxVertices = 1;
    ID3D10GeometryShader* shader = nullptr;
    EXPECT_EQ(sw::CreateGeometryShaderFromProgram(device_, gs, &shader), S_OK) << "16 registers";
    if (shader) shader->Release();
  }
  // maxvertexcount times the scalars of a vertex: 256 float4s are the most.
  for (uint32_t vertices : {256u, 257u}) {
    auto gs = std::make_shared<LambdaProgram>([](sw::ShaderBatch&, const std::byte*) {});
    gs->stage = sw::ShaderStage::Geometry;
    gs->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    gs->geometry.input = sw::Primitive::Point;
    gs->geometry.registersPerVertex = 1;
    gs->geometry.stream = sw::Primitive::Point;
    gs->geometry.maxVertices = vertices;
    ID3D10GeometryShader* shader = nullptr;
    EXPECT_EQ(sw::CreateGeometryShaderFromProgram(device_, gs, &shader),
              vertices * 4 <= 1024 ? S_OK : E_INVALIDARG)
        << vertices << " vertices of four scalars";
    if (shader) shader->Release();
  }
  // One edit each to a program that is accepted: a signature may fill every register once,
  // clip distances are floats, a geometry program's primitive ID lies in a register and it
  // streams points, lines or triangles.
  const int kRegisters = sw::ShaderBatch::kRegisters;
  const struct {
    const char* what;
    sw::ShaderStage stage;
    std::function<void(sw::Program&)> edit;
    HRESULT expected;
  } edits[] = {
      {"an input in every register", sw::ShaderStage::Vertex,
       [&](sw::Program& p) {
         for (int r = 0; r < kRegisters; ++r)
           p.inputs.push_back(Element("TEXCOORD", uint32_t(r), 4, sw::SystemValue::None, uint32_t(r)));
       },
       S_OK},
      {"one input more than the registers", sw::ShaderStage::Vertex,
       [&](sw::Program& p) {
         for (int r = 0; r <= kRegisters; ++r)
           p.inputs.push_back(Element("TEXCOORD", uint32_t(r % kRegisters), 4, sw::SystemValue::None, uint32_t(r)));
       },
       E_INVALIDARG},
      {"a float clip distance", sw::ShaderStage::Vertex,
       [](sw::Program& p) { p.outputs.push_back(Element("SV_ClipDistance", 1, 1)); }, S_OK},
      {"an integer clip distance", sw::ShaderStage::Vertex,
       [](sw::Program& p) {
         p.outputs.push_back(Element("SV_ClipDistance", 1, 1));
         p.outputs.back().type = sw::ComponentType::Int;
       },
       E_INVALIDARG},
      {"the primitive ID in the last register", sw::ShaderStage::Geometry,
       [&](sw::Program& p) { p.geometry.primitiveIdReg = kRegisters - 1; }, S_OK},
      {"the primitive ID past the registers", sw::ShaderStage::Geometry,
       [&](sw::Program& p) { p.geometry.primitiveIdReg = kRegisters; }, E_INVALIDARG},
      {"a stream of triangles", sw::ShaderStage::Geometry,
       [](sw::Program& p) { p.geometry.stream = sw::Primitive::Triangle; }, S_OK},
      {"a stream of lines with adjacency", sw::ShaderStage::Geometry,
       [](sw::Program& p) { p.geometry.stream = sw::Primitive::LineAdj; }, E_INVALIDARG},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    auto p = std::make_shared<LambdaProgram>([](sw::ShaderBatch&, const std::byte*) {});
    p->stage = e.stage;
    p->outputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
    if (e.stage == sw::ShaderStage::Geometry) {
      p->inputs = {Element("SV_Position", 0, 4, sw::SystemValue::Position)};
      p->geometry.input = sw::Primitive::Point;
      p->geometry.registersPerVertex = 1;
      p->geometry.stream = sw::Primitive::Point;
      p->geometry.maxVertices = 1;
    }
    e.edit(*p);
    if (e.stage == sw::ShaderStage::Vertex) {
      ID3D10VertexShader* shader = nullptr;
      EXPECT_EQ(sw::CreateVertexShaderFromProgram(device_, p, &shader), e.expected);
      if (shader) shader->Release();
    } else {
      ID3D10GeometryShader* shader = nullptr;
      EXPECT_EQ(sw::CreateGeometryShaderFromProgram(device_, p, &shader), e.expected);
      if (shader) shader->Release();
    }
  }
}

TEST_F(DeviceTest, ReferencesCountAndInterfacesQuery) {
  MakeTarget(4, 4);
  // Views describe themselves as 2D views of their texture's format.
  D3D10_RENDER_TARGET_VIEW_DESC rtv;
  view_->GetDesc(&rtv);
  EXPECT_EQ(rtv.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(rtv.ViewDimension, D3D10_RTV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(target_->AddRef(), 3u) << "the fixture's reference, the view's and this one";
  EXPECT_EQ(target_->Release(), 2u);

  ID3D10Resource* resource = nullptr;
  ASSERT_EQ(target_->QueryInterface(__uuidof(ID3D10Resource), reinterpret_cast<void**>(&resource)),
            S_OK);
  EXPECT_EQ(static_cast<void*>(resource), static_cast<void*>(target_));
  resource->Release();
  IUnknown* unknown = nullptr;
  EXPECT_EQ(view_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  void* wrong = reinterpret_cast<void*>(1);
  EXPECT_EQ(target_->QueryInterface(__uuidof(ID3D10Buffer), &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(target_->QueryInterface(__uuidof(ID3D10Texture2D), nullptr), E_POINTER);

  ID3D10Device* owner = nullptr;
  view_->GetDevice(&owner);
  EXPECT_EQ(owner, device_);
  owner->Release();
  ID3D10Resource* viewed = nullptr;
  view_->GetResource(&viewed);
  EXPECT_EQ(static_cast<void*>(viewed), static_cast<void*>(target_));
  viewed->Release();

  // Getters hand out new references; the binding keeps its own.
  ID3D10RenderTargetView* bound = nullptr;
  device_->OMGetRenderTargets(1, &bound, nullptr);
  EXPECT_EQ(bound, view_);
  EXPECT_EQ(bound->Release(), 2u) << "the fixture's reference and the binding's";
  device_->ClearState();
  device_->OMGetRenderTargets(1, &bound, nullptr);
  EXPECT_EQ(bound, nullptr) << "ClearState unbinds";
}

TEST_F(DeviceTest, StateObjectsKeepTheirDescriptionsAndRejectBadOnes) {
  D3D10_RASTERIZER_DESC r = {D3D10_FILL_SOLID, D3D10_CULL_FRONT, TRUE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  ID3D10RasterizerState* rs = nullptr;
  ASSERT_EQ(device_->CreateRasterizerState(&r, &rs), S_OK);
  D3D10_RASTERIZER_DESC back;
  rs->GetDesc(&back);
  EXPECT_EQ(back.CullMode, D3D10_CULL_FRONT);
  EXPECT_TRUE(back.FrontCounterClockwise);
  rs->Release();
  r.CullMode = D3D10_CULL_MODE(0);
  EXPECT_EQ(device_->CreateRasterizerState(&r, &rs), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("CullMode"), std::string::npos);
  r.CullMode = D3D10_CULL_NONE;
  r.DepthBiasClamp = INFINITY;
  EXPECT_EQ(device_->CreateRasterizerState(&r, &rs), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("DepthBiasClamp"), std::string::npos);
  r.DepthBiasClamp = 0;
  r.SlopeScaledDepthBias = -INFINITY;
  EXPECT_EQ(device_->CreateRasterizerState(&r, &rs), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("SlopeScaledDepthBias"), std::string::npos);

  D3D10_BLEND_DESC b = {};
  b.SrcBlend = b.SrcBlendAlpha = D3D10_BLEND_ONE;
  b.DestBlend = b.DestBlendAlpha = D3D10_BLEND_ZERO;
  b.BlendOp = b.BlendOpAlpha = D3D10_BLEND_OP_ADD;
  ID3D10BlendState* bs = nullptr;
  ASSERT_EQ(device_->CreateBlendState(&b, &bs), S_OK);
  bs->Release();
  b.SrcBlendAlpha = D3D10_BLEND_SRC_COLOR;
  EXPECT_EQ(device_->CreateBlendState(&b, &bs), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("SrcBlendAlpha"), std::string::npos);
  b.SrcBlendAlpha = D3D10_BLEND_ONE;
  b.DestBlendAlpha = D3D10_BLEND_INV_DEST_ALPHA;
  ASSERT_EQ(device_->CreateBlendState(&b, &bs), S_OK) << "an alpha factor for alpha";
  bs->Release();
  b.DestBlendAlpha = D3D10_BLEND_INV_DEST_COLOR;
  EXPECT_EQ(device_->CreateBlendState(&b, &bs), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("DestBlendAlpha"), std::string::npos);
  b.DestBlendAlpha = D3D10_BLEND_ZERO;
  b.RenderTargetWriteMask[7] = 0x10;
  EXPECT_EQ(device_->CreateBlendState(&b, &bs), E_INVALIDARG) << "a write mask bit past alpha at slot 7";
  EXPECT_NE(std::string(sw::LastValidationError()).find("RenderTargetWriteMask"), std::string::npos);

  D3D10_DEPTH_STENCIL_DESC d = {};
  d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
  d.DepthFunc = D3D10_COMPARISON_LESS;
  d.FrontFace = d.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                              D3D10_COMPARISON_ALWAYS};
  ID3D10DepthStencilState* ds = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilState(&d, &ds), S_OK);
  device_->OMSetDepthStencilState(ds, 1);
  ds->Release();
  d.DepthFunc = D3D10_COMPARISON_FUNC(0);
  EXPECT_EQ(device_->CreateDepthStencilState(&d, &ds), E_INVALIDARG);
  d.DepthFunc = D3D10_COMPARISON_LESS;
  d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK(2);
  EXPECT_EQ(device_->CreateDepthStencilState(&d, &ds), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("DepthWriteMask"), std::string::npos);
  d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
  d.BackFace.StencilPassOp = D3D10_STENCIL_OP(9);
  EXPECT_EQ(device_->CreateDepthStencilState(&d, &ds), E_INVALIDARG);
  EXPECT_NE(std::string(sw::LastValidationError()).find("BackFace"), std::string::npos);
  EXPECT_EQ(device_->CreateVertexShader("bytes", 5, nullptr), E_INVALIDARG)
      << "there is no bytecode format";
}

// A creation without an out-pointer only checks what it was given: S_FALSE when that would
// be made, the refusal when not, and nothing is made either way.
TEST_F(DeviceTest, CreationWithoutAnOutPointerOnlyChecksTheDescription) {
  MakeTarget(4, 4);
  const long live = platform::LiveObjectCount();
  ID3D10Texture2D* depth = testsupport::MakeTexture(device_, 4, 4, D3D10_BIND_DEPTH_STENCIL,
                                                    DXGI_FORMAT_D32_FLOAT);
  ASSERT_NE(depth, nullptr);
  Keep(depth);
  const std::vector<std::byte> signature = sw::EncodeSignature(PassThroughVS()->inputs);
  const D3D10_SO_DECLARATION_ENTRY position = {"SV_Position", 0, 0, 4, 0};
  const struct {
    const char* what;
    std::function<HRESULT(ID3D10Device*, bool good)> create;
  } cases[] = {
      {"buffer",
       [](ID3D10Device* d, bool good) {
         const D3D10_BUFFER_DESC b = {good ? 16u : 0u, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
         return d->CreateBuffer(&b, nullptr, nullptr);
       }},
      {"texture",
       [](ID3D10Device* d, bool good) {
         const D3D10_TEXTURE2D_DESC t = {good ? 4u : 0u, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                         D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 0};
         return d->CreateTexture2D(&t, nullptr, nullptr);
       }},
      {"render-target view",
       [&](ID3D10Device* d, bool good) {
         return d->CreateRenderTargetView(good ? target_ : depth, nullptr, nullptr);
       }},
      {"depth-stencil view",
       [&](ID3D10Device* d, bool good) {
         return d->CreateDepthStencilView(good ? depth : target_, nullptr, nullptr);
       }},
      {"input layout",
       [&](ID3D10Device* d, bool good) {
         const D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                             D3D10_INPUT_PER_VERTEX_DATA, 0};
         const D3D10_INPUT_ELEMENT_DESC twice[2] = {e, e};
         return d->CreateInputLayout(twice, good ? 1 : 2, signature.data(), signature.size(), nullptr);
       }},
      {"blend state",
       [](ID3D10Device* d, bool good) {
         D3D10_BLEND_DESC b = testsupport::BlendDesc(D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD);
         if (!good) b.SrcBlend = D3D10_BLEND(999);
         return d->CreateBlendState(&b, nullptr);
       }},
      {"rasterizer state",
       [](ID3D10Device* d, bool good) {
         D3D10_RASTERIZER_DESC r = testsupport::RasterizerDesc(D3D10_CULL_NONE);
         if (!good) r.CullMode = D3D10_CULL_MODE(0);
         return d->CreateRasterizerState(&r, nullptr);
       }},
      {"depth-stencil state",
       [](ID3D10Device* d, bool good) {
         D3D10_DEPTH_STENCIL_DESC ds = {};
         ds.DepthEnable = TRUE;
         ds.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
         ds.DepthFunc = good ? D3D10_COMPARISON_LESS : D3D10_COMPARISON_FUNC(0);
         ds.FrontFace = ds.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                                       D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS};
         return d->CreateDepthStencilState(&ds, nullptr);
       }},
      {"query",
       [](ID3D10Device* d, bool good) {
         const D3D10_QUERY_DESC q = {good ? D3D10_QUERY_SO_STATISTICS : D3D10_QUERY(99), 0};
         return d->CreateQuery(&q, nullptr);
       }},
      {"predicate",
       [](ID3D10Device* d, bool good) {
         const D3D10_QUERY_DESC q = {good ? D3D10_QUERY_SO_OVERFLOW_PREDICATE : D3D10_QUERY_SO_STATISTICS, 0};
         return d->CreatePredicate(&q, nullptr);
       }},
      {"vertex shader",
       [](ID3D10Device* d, bool good) {
         return sw::CreateVertexShaderFromProgram(d, good ? PassThroughVS() : ConstantColorPS(), nullptr);
       }},
      {"pixel shader",
       [](ID3D10Device* d, bool good) {
         return sw::CreatePixelShaderFromProgram(d, good ? ConstantColorPS() : PassThroughVS(), nullptr);
       }},
      {"stream output from a vertex shader",
       [&](ID3D10Device* d, bool good) {
         D3D10_SO_DECLARATION_ENTRY entry = position;
         if (!good) entry.ComponentCount = 5;
         return sw::CreateGeometryShaderWithStreamOutputFromProgram(d, PassThroughVS(), &entry, 1, 0, nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.create(device_, true), S_FALSE);
    EXPECT_EQ(c.create(device_, false), E_INVALIDARG);
    EXPECT_EQ(platform::LiveObjectCount(), live + 1) << "an object was made (beside the texture)";
  }
}

// A view description may leave the format UNKNOWN or name the texture's own; it must be a 2D
// view of mip level 0. No description at all takes the texture whole.
TEST_F(DeviceTest, ViewDescriptionsAreValidated) {
  MakeTarget(4, 4);
  D3D10_TEXTURE2D_DESC depthDesc = {4, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT,
                                    D3D10_BIND_DEPTH_STENCIL, 0, 0};
  ID3D10Texture2D* depth = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
  Keep(depth);
  struct Case {
    const char* what;
    DXGI_FORMAT format;
    bool otherDimension;
    UINT mip;
    HRESULT expected;
  };
  const struct {
    const char* view;
    ID3D10Texture2D* texture;
    DXGI_FORMAT own, other;
  } views[] = {{"render target", target_, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
               {"depth-stencil", depth, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D16_UNORM}};
  for (const auto& v : views) {
    const Case cases[] = {
        {"the format UNKNOWN", DXGI_FORMAT_UNKNOWN, false, 0, S_OK},
        {"the texture's format", v.own, false, 0, S_OK},
        {"another format", v.other, false, 0, E_INVALIDARG},
        {"another dimension", v.own, true, 0, E_INVALIDARG},
        {"mip level 1", v.own, false, 1, E_INVALIDARG},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.view) + " view, " + c.what);
      HRESULT hr;
      if (v.texture == target_) {
        D3D10_RENDER_TARGET_VIEW_DESC d = {};
        d.Format = c.format;
        d.ViewDimension = c.otherDimension ? D3D10_RTV_DIMENSION_TEXTURE2DARRAY : D3D10_RTV_DIMENSION_TEXTURE2D;
        d.Texture2D.MipSlice = c.mip;
        ID3D10RenderTargetView* view = nullptr;
        hr = device_->CreateRenderTargetView(v.texture, &d, &view);
        EXPECT_EQ(view != nullptr, hr == S_OK);
        if (view) {
          D3D10_RENDER_TARGET_VIEW_DESC got = {};
          view->GetDesc(&got);
          EXPECT_EQ(got.Format, v.own) << "a view has its texture's format";
          EXPECT_EQ(got.ViewDimension, D3D10_RTV_DIMENSION_TEXTURE2D);
          ID3D10Resource* resource = nullptr;
          view->GetResource(&resource);
          EXPECT_EQ(resource, v.texture);
          if (resource) resource->Release();
          view->Release();
        }
      } else {
        D3D10_DEPTH_STENCIL_VIEW_DESC d = {};
        d.Format = c.format;
        d.ViewDimension = c.otherDimension ? D3D10_DSV_DIMENSION_TEXTURE2DARRAY : D3D10_DSV_DIMENSION_TEXTURE2D;
        d.Texture2D.MipSlice = c.mip;
        ID3D10DepthStencilView* view = nullptr;
        hr = device_->CreateDepthStencilView(v.texture, &d, &view);
        EXPECT_EQ(view != nullptr, hr == S_OK);
        if (view) {
          D3D10_DEPTH_STENCIL_VIEW_DESC got = {};
          view->GetDesc(&got);
          EXPECT_EQ(got.Format, v.own) << "a view has its texture's format";
          EXPECT_EQ(got.ViewDimension, D3D10_DSV_DIMENSION_TEXTURE2D);
          ID3D10Resource* resource = nullptr;
          view->GetResource(&resource);
          EXPECT_EQ(resource, v.texture);
          if (resource) resource->Release();
          view->Release();
        }
      }
      EXPECT_EQ(hr, c.expected);
    }
  }
}

struct ResourceCase {
  const char* proves;
  D3D10_USAGE usage;
  UINT bind, cpu;
  HRESULT expected;
  const char* message;
  DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
};

TEST_F(DeviceTest, TextureDescriptionsAreValidated) {
  const ResourceCase cases[] = {
      {"render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, S_OK, nullptr},
      {"staging for reading back", D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, S_OK, nullptr},
      {"staging must be CPU-accessible", D3D10_USAGE_STAGING, 0, 0, E_INVALIDARG, "CPUAccessFlags"},
      {"staging cannot be bound", D3D10_USAGE_STAGING, D3D10_BIND_RENDER_TARGET,
       D3D10_CPU_ACCESS_READ, E_INVALIDARG, "BindFlags"},
      {"default textures are not CPU-readable", D3D10_USAGE_DEFAULT, 0, D3D10_CPU_ACCESS_READ,
       E_INVALIDARG, "CPUAccessFlags"},
      {"immutable needs data", D3D10_USAGE_IMMUTABLE, 0, 0, E_INVALIDARG, "initial data"},
      {"a depth-stencil buffer needs a depth format", D3D10_USAGE_DEFAULT,
       D3D10_BIND_DEPTH_STENCIL, 0, E_INVALIDARG, "D32_FLOAT, D24_UNORM_S8_UINT or D16_UNORM"},
      {"D32_FLOAT depth", D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, S_OK, nullptr,
       DXGI_FORMAT_D32_FLOAT},
      {"D24_UNORM_S8_UINT depth and stencil", D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0,
       S_OK, nullptr, DXGI_FORMAT_D24_UNORM_S8_UINT},
      {"D16_UNORM depth", D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, S_OK, nullptr,
       DXGI_FORMAT_D16_UNORM},
      {"a depth format is not sampled", D3D10_USAGE_DEFAULT,
       D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE, 0, E_INVALIDARG,
       "binds only as a depth-stencil buffer", DXGI_FORMAT_D32_FLOAT},
      {"a depth format is not a render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0,
       E_INVALIDARG, "Format of a render target", DXGI_FORMAT_D16_UNORM},
      {"R32G32B32 is no render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0,
       E_INVALIDARG, "Format of a render target", DXGI_FORMAT_R32G32B32_FLOAT},
      {"a half-float render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, S_OK,
       nullptr, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {"an sRGB render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, S_OK, nullptr,
       DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
      {"a staging copy of depth for reading back", D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ,
       S_OK, nullptr, DXGI_FORMAT_D24_UNORM_S8_UINT},
  };
  for (const ResourceCase& c : cases) {
    D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, c.format, {1, 0}, c.usage, c.bind, c.cpu, 0};
    ID3D10Texture2D* t = reinterpret_cast<ID3D10Texture2D*>(this);
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &t), c.expected) << c.proves;
    if (c.message) {
      EXPECT_NE(std::string(sw::LastValidationError()).find(c.message), std::string::npos)
          << c.proves << ": \"" << sw::LastValidationError() << "\"";
    }
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(t, nullptr);
      t->Release();
    } else {
      EXPECT_EQ(t, nullptr) << c.proves;
    }
  }
  // One 2D texture of one mip level, no flags beyond the ones there are.
  const struct {
    const char* proves;
    void (*change)(D3D10_TEXTURE2D_DESC*);
    const char* message;
  } fields[] = {
      {"a full mip chain (0 levels)", [](D3D10_TEXTURE2D_DESC* d) { d->MipLevels = 0; }, "MipLevels"},
      {"two mip levels", [](D3D10_TEXTURE2D_DESC* d) { d->MipLevels = 2; }, "MipLevels"},
      {"an array of two", [](D3D10_TEXTURE2D_DESC* d) { d->ArraySize = 2; }, "ArraySize"},
      {"an array of none", [](D3D10_TEXTURE2D_DESC* d) { d->ArraySize = 0; }, "ArraySize"},
      {"a misc flag", [](D3D10_TEXTURE2D_DESC* d) { d->MiscFlags = 4; }, "MiscFlags"},
      {"a sample quality above 0", [](D3D10_TEXTURE2D_DESC* d) { d->SampleDesc.Quality = 1; },
       "SampleDesc"},
      {"bound for stream output", [](D3D10_TEXTURE2D_DESC* d) { d->BindFlags |= D3D10_BIND_STREAM_OUTPUT; },
       "cannot be bound as a buffer"},
  };
  for (const auto& f : fields) {
    D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                              D3D10_BIND_RENDER_TARGET, 0, 0};
    f.change(&d);
    ID3D10Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &t), E_INVALIDARG) << f.proves;
    EXPECT_NE(std::string(sw::LastValidationError()).find(f.message), std::string::npos) << f.proves;
    if (t) t->Release();
  }
  // Initial data rows at least a row of elements apart.
  const std::vector<uint32_t> pixels(16 * 8, 0);
  D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                            D3D10_BIND_RENDER_TARGET, 0, 0};
  for (UINT pitch : {16u * 4, 16u * 4 - 1}) {
    const D3D10_SUBRESOURCE_DATA init = {pixels.data(), pitch, 0};
    ID3D10Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, &init, &t), pitch >= 16 * 4 ? S_OK : E_INVALIDARG)
        << "SysMemPitch " << pitch;
    if (t) t->Release();
  }
}

TEST_F(DeviceTest, BufferDescriptionsAreValidated) {
  struct Case {
    const char* proves;
    D3D10_USAGE usage;
    UINT bind, cpu, bytes;
    HRESULT expected;
    const char* message;
    UINT misc = 0;
  };
  const Case cases[] = {
      {"a dynamic vertex buffer", D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
       D3D10_CPU_ACCESS_WRITE, 64, S_OK, nullptr},
      {"a dynamic buffer is not read back", D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
       D3D10_CPU_ACCESS_WRITE | D3D10_CPU_ACCESS_READ, 64, E_INVALIDARG, "CPUAccessFlags"},
      {"a staging buffer is not bound", D3D10_USAGE_STAGING, D3D10_BIND_INDEX_BUFFER,
       D3D10_CPU_ACCESS_READ, 64, E_INVALIDARG, "BindFlags must be 0 for a staging buffer"},
      {"a constant buffer of whole float4s", D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0,
       48, S_OK, nullptr},
      {"a constant buffer of part of a float4", D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER,
       0, 20, E_INVALIDARG, "multiple of 16"},
      {"a constant buffer is bound no other way", D3D10_USAGE_DEFAULT,
       D3D10_BIND_CONSTANT_BUFFER | D3D10_BIND_VERTEX_BUFFER, 0, 48, E_INVALIDARG,
       "a constant buffer cannot be bound any other way"},
      {"a vertex and stream-output buffer", D3D10_USAGE_DEFAULT,
       D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_STREAM_OUTPUT, 0, 64, S_OK, nullptr},
      {"a buffer is no render target", D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 64,
       E_INVALIDARG, "cannot be a render target or depth-stencil"},
      {"a buffer is no depth-stencil buffer", D3D10_USAGE_DEFAULT, D3D10_BIND_DEPTH_STENCIL, 0, 64,
       E_INVALIDARG, "cannot be a render target or depth-stencil"},
      {"a misc flag", D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 64, E_INVALIDARG,
       "MiscFlags", 4},
      {"a CPU access flag that does not exist", D3D10_USAGE_STAGING, 0,
       D3D10_CPU_ACCESS_READ | 0x100000u, 64, E_INVALIDARG, "CPUAccessFlags holds an unknown flag"},
  };
  for (const Case& c : cases) {
    D3D10_BUFFER_DESC d = {c.bytes, c.usage, c.bind, c.cpu, 0};
    d.MiscFlags = c.misc;
    ID3D10Buffer* b = reinterpret_cast<ID3D10Buffer*>(this);
    EXPECT_EQ(device_->CreateBuffer(&d, nullptr, &b), c.expected) << c.proves;
    if (c.message) {
      EXPECT_NE(std::string(sw::LastValidationError()).find(c.message), std::string::npos)
          << c.proves << ": \"" << sw::LastValidationError() << "\"";
    }
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(b, nullptr);
      b->Release();
    } else {
      EXPECT_EQ(b, nullptr) << c.proves;
    }
  }
}

// What each format can be: render targets and blending as D3D10 hardware must have them,
// vertex formats the input assembler reads, the depth formats, the back buffer's display.
TEST_F(DeviceTest, CheckFormatSupportSaysWhatEachFormatCanBe) {
  constexpr UINT tex = D3D10_FORMAT_SUPPORT_TEXTURE2D | D3D10_FORMAT_SUPPORT_CPU_LOCKABLE;
  constexpr UINT vertex = D3D10_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
  constexpr UINT target = D3D10_FORMAT_SUPPORT_RENDER_TARGET;
  constexpr UINT blend = D3D10_FORMAT_SUPPORT_BLENDABLE;
  const struct {
    DXGI_FORMAT format;
    UINT support;
  } cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, tex | vertex | target | blend | D3D10_FORMAT_SUPPORT_DISPLAY},
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, tex | target | blend},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, tex | target | blend},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, tex | vertex | target | blend},
      {DXGI_FORMAT_R32G32B32_FLOAT, tex | vertex},
      {DXGI_FORMAT_R10G10B10A2_UNORM, tex | target | blend},
      {DXGI_FORMAT_R32_UINT, tex | vertex | target},
      {DXGI_FORMAT_R8G8B8A8_UINT, tex | target},
      {DXGI_FORMAT_R16G16B16A16_UINT, tex | target},
      {DXGI_FORMAT_D24_UNORM_S8_UINT, tex | D3D10_FORMAT_SUPPORT_DEPTH_STENCIL},
      {DXGI_FORMAT_D32_FLOAT, tex | D3D10_FORMAT_SUPPORT_DEPTH_STENCIL},
      {DXGI_FORMAT_D16_UNORM, tex | D3D10_FORMAT_SUPPORT_DEPTH_STENCIL},
      {DXGI_FORMAT_R16G16_UNORM, tex | target | blend},
      {DXGI_FORMAT_R8G8_UNORM, tex | target | blend},
      {DXGI_FORMAT_R32G32_UINT, tex | vertex | target},
      {DXGI_FORMAT_R32_SINT, tex | vertex | target},
      {DXGI_FORMAT_B8G8R8A8_UNORM, tex | vertex | target | blend},
      {DXGI_FORMAT_R11G11B10_FLOAT, 0},  // not built
  };
  for (const auto& c : cases) {
    UINT support = 0xdead;
    EXPECT_EQ(device_->CheckFormatSupport(c.format, &support), c.support ? S_OK : E_FAIL)
        << "format " << c.format;
    EXPECT_EQ(support, c.support) << "format " << c.format;
  }
  EXPECT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, nullptr), E_INVALIDARG);
}

// ClearDepthStencilView writes the depth, the stencil or both as its flags say, the depth
// clamped to 0..1 and stored as round(d * (2^n - 1)) in a UNORM format.
TEST_F(DeviceTest, DepthStencilClearsWriteWhatTheFlagsName) {
  struct Case {
    const char* proves;
    DXGI_FORMAT format;
    UINT flags;
    uint32_t element;  // after a clear of both to (1, 0x12), then the clear to (0.25, 0x34)
  };
  const uint32_t depth24 = uint32_t(std::floor(0.25 * 16777215 + 0.5));
  const uint32_t depth16 = uint32_t(std::floor(0.25 * 65535 + 0.5));
  const Case cases[] = {
      {"depth alone keeps the stencil", DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_CLEAR_DEPTH,
       0x12000000u | depth24},
      {"stencil alone keeps the depth", DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_CLEAR_STENCIL,
       0x34ffffffu},
      {"both", DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL,
       0x34000000u | depth24},
      {"stencil alone on a buffer without stencil changes nothing", DXGI_FORMAT_D16_UNORM,
       D3D10_CLEAR_STENCIL, 0xffffu},
      {"depth on a 16-bit buffer", DXGI_FORMAT_D16_UNORM, D3D10_CLEAR_DEPTH, depth16},
  };
  for (const Case& c : cases) {
    D3D10_TEXTURE2D_DESC d = {4, 2, 1, 1, c.format, {1, 0}, D3D10_USAGE_DEFAULT,
                              D3D10_BIND_DEPTH_STENCIL, 0, 0};
    ID3D10Texture2D* buffer = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &buffer), S_OK);
    Keep(buffer);
    ID3D10DepthStencilView* view = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(buffer, nullptr, &view), S_OK);
    Keep(view);
    device_->ClearDepthStencilView(view, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 1.0f, 0x12);
    device_->ClearDepthStencilView(view, c.flags, 0.25f, 0x34);
    const UINT bytes = c.format == DXGI_FORMAT_D16_UNORM ? 2 : 4;
    const std::vector<std::byte> read = testsupport::ReadTextureBytes(device_, buffer, bytes);
    ASSERT_EQ(read.size(), size_t(8) * bytes) << c.proves;
    int wrong = 0;
    for (size_t i = 0; i < 8; ++i) {
      uint32_t element = 0;
      std::memcpy(&element, &read[i * bytes], bytes);
      wrong += element != c.element;
    }
    EXPECT_EQ(wrong, 0) << c.proves;
  }
}

// Map as usage, CPU access and binding allow: dynamic resources for WRITE_DISCARD, and
// WRITE_NO_OVERWRITE on vertex and index buffers only; staging ones for READ, WRITE and
// READ_WRITE as their access allows; default resources never. A mapped resource is not mapped
// again before Unmap.
TEST_F(DeviceTest, MapFollowsUsageAccessAndBinding) {
  struct Case {
    const char* proves;
    bool texture;
    D3D10_USAGE usage;
    UINT bind, cpu;
    D3D10_MAP type;
    HRESULT expected;
  };
  constexpr UINT kRead = D3D10_CPU_ACCESS_READ, kWrite = D3D10_CPU_ACCESS_WRITE;
  constexpr UINT kVertex = D3D10_BIND_VERTEX_BUFFER, kSampled = D3D10_BIND_SHADER_RESOURCE;
  const Case cases[] = {
      {"dynamic buffer, discard", false, D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_WRITE_DISCARD, S_OK},
      {"dynamic vertex buffer, no overwrite", false, D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, S_OK},
      {"dynamic index buffer, no overwrite", false, D3D10_USAGE_DYNAMIC, D3D10_BIND_INDEX_BUFFER, kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, S_OK},
      {"dynamic constant buffer, no overwrite", false, D3D10_USAGE_DYNAMIC, D3D10_BIND_CONSTANT_BUFFER, kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"dynamic buffer, plain write", false, D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_WRITE, E_INVALIDARG},
      {"dynamic buffer, read", false, D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_READ, E_INVALIDARG},
      {"staging buffer, read and write", false, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_READ_WRITE, S_OK},
      {"staging buffer, discard", false, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_WRITE_DISCARD, E_INVALIDARG},
      {"staging buffer, no overwrite", false, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"write-only staging buffer, read", false, D3D10_USAGE_STAGING, 0, kWrite, D3D10_MAP_READ, E_INVALIDARG},
      {"write-only staging buffer, write", false, D3D10_USAGE_STAGING, 0, kWrite, D3D10_MAP_WRITE, S_OK},
      {"default buffer", false, D3D10_USAGE_DEFAULT, kVertex, 0, D3D10_MAP_WRITE_DISCARD, E_INVALIDARG},
      {"dynamic texture, discard", true, D3D10_USAGE_DYNAMIC, kSampled, kWrite, D3D10_MAP_WRITE_DISCARD, S_OK},
      {"dynamic texture, no overwrite", true, D3D10_USAGE_DYNAMIC, kSampled, kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"staging texture, read and write", true, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_READ_WRITE, S_OK},
      {"staging texture, no overwrite", true, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"write-only staging texture, write", true, D3D10_USAGE_STAGING, 0, kWrite, D3D10_MAP_WRITE, S_OK},
      {"a map type past the last", false, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP(6), E_INVALIDARG},
      {"a map type before the first", true, D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP(0), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    if (!c.texture) {
      D3D10_BUFFER_DESC d = {64, c.usage, c.bind, c.cpu, 0};
      ID3D10Buffer* buffer = nullptr;
      ASSERT_EQ(device_->CreateBuffer(&d, nullptr, &buffer), S_OK) << c.proves;
      Keep(buffer);
      void* data = reinterpret_cast<void*>(this);
      EXPECT_EQ(buffer->Map(c.type, 0, &data), c.expected) << c.proves;
      EXPECT_EQ(data != nullptr, SUCCEEDED(c.expected)) << c.proves << ": the pointer";
      if (FAILED(c.expected)) continue;
      void* again = reinterpret_cast<void*>(this);
      EXPECT_EQ(buffer->Map(c.type, 0, &again), E_INVALIDARG) << c.proves << ": mapped twice";
      EXPECT_EQ(again, nullptr) << c.proves;
      buffer->Unmap();
      EXPECT_EQ(buffer->Map(c.type, 0, &again), S_OK) << c.proves << ": mapped after Unmap";
      buffer->Unmap();
      continue;
    }
    D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, c.usage, c.bind, c.cpu, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &texture), S_OK) << c.proves;
    Keep(texture);
    D3D10_MAPPED_TEXTURE2D mapped;
    EXPECT_EQ(texture->Map(0, c.type, 0, &mapped), c.expected) << c.proves;
    EXPECT_EQ(mapped.pData != nullptr, SUCCEEDED(c.expected)) << c.proves << ": the pointer";
    if (FAILED(c.expected)) continue;
    EXPECT_EQ(mapped.RowPitch, 16u * 4) << c.proves;
    D3D10_MAPPED_TEXTURE2D again;
    EXPECT_EQ(texture->Map(0, c.type, 0, &again), E_INVALIDARG) << c.proves << ": mapped twice";
    texture->Unmap(0);
    EXPECT_EQ(texture->Map(1, c.type, 0, &again), E_INVALIDARG) << c.proves << ": one subresource";
  }
}

// DO_NOT_WAIT is Map's one flag, refused with the two write-only kinds of map; a device
// that is never busy maps at once with it.
TEST_F(DeviceTest, MapTakesDoNotWaitExceptWithDiscardAndNoOverwrite) {
  struct Case {
    const char* proves;
    D3D10_USAGE usage;
    UINT bind, cpu;
    D3D10_MAP type;
    UINT flags;
    HRESULT expected;
  };
  constexpr UINT kRead = D3D10_CPU_ACCESS_READ, kWrite = D3D10_CPU_ACCESS_WRITE;
  constexpr UINT kWait = D3D10_MAP_FLAG_DO_NOT_WAIT, kVertex = D3D10_BIND_VERTEX_BUFFER;
  const Case cases[] = {
      {"staging read", D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_READ, kWait, S_OK},
      {"staging read and write", D3D10_USAGE_STAGING, 0, kRead | kWrite, D3D10_MAP_READ_WRITE, kWait, S_OK},
      {"staging write", D3D10_USAGE_STAGING, 0, kWrite, D3D10_MAP_WRITE, kWait, S_OK},
      {"dynamic discard", D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_WRITE_DISCARD, kWait, E_INVALIDARG},
      {"dynamic no overwrite", D3D10_USAGE_DYNAMIC, kVertex, kWrite, D3D10_MAP_WRITE_NO_OVERWRITE, kWait, E_INVALIDARG},
      {"a flag that does not exist", D3D10_USAGE_STAGING, 0, kRead, D3D10_MAP_READ, 0x1, E_INVALIDARG},
      {"DO_NOT_WAIT with another bit", D3D10_USAGE_STAGING, 0, kRead, D3D10_MAP_READ, kWait | 0x2, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    D3D10_BUFFER_DESC b = {64, c.usage, c.bind, c.cpu, 0};
    ID3D10Buffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&b, nullptr, &buffer), S_OK);
    Keep(buffer);
    void* data = nullptr;
    EXPECT_EQ(buffer->Map(c.type, c.flags, &data), c.expected) << "buffer";
    if (SUCCEEDED(c.expected)) buffer->Unmap();
    if (c.bind) continue;  // a dynamic vertex buffer has no texture twin
    D3D10_TEXTURE2D_DESC t = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, c.usage, 0, c.cpu, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&t, nullptr, &texture), S_OK);
    Keep(texture);
    D3D10_MAPPED_TEXTURE2D mapped;
    EXPECT_EQ(texture->Map(0, c.type, c.flags, &mapped), c.expected) << "texture";
    if (SUCCEEDED(c.expected)) texture->Unmap(0);
  }
}

// CopyResource copies between resources of one kind, size and format into a destination that
// is not immutable; anything else leaves the destination as it was.
TEST_F(DeviceTest, CopyResourceNeedsMatchingResourcesAndAWritableDestination) {
  std::vector<uint32_t> pattern(16 * 8);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint32_t(i * 2654435761u) | 1;
  const D3D10_SUBRESOURCE_DATA init = {pattern.data(), 16 * 4, 0};
  const std::vector<uint32_t> zeros(pattern.size(), 0);
  struct Case {
    const char* proves;
    DXGI_FORMAT destinationFormat;
    D3D10_USAGE destinationUsage;
    bool copied;
  };
  const Case cases[] = {
      {"the same format", DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_DEFAULT, true},
      {"another format of the same size", DXGI_FORMAT_B8G8R8A8_UNORM, D3D10_USAGE_DEFAULT, false},
      {"an immutable destination", DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_IMMUTABLE, false},
  };
  D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                            D3D10_BIND_RENDER_TARGET, 0, 0};
  ID3D10Texture2D* source = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&d, &init, &source), S_OK);
  Keep(source);
  for (const Case& c : cases) {
    D3D10_TEXTURE2D_DESC t = d;
    t.Format = c.destinationFormat;
    t.Usage = c.destinationUsage;
    t.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    const D3D10_SUBRESOURCE_DATA blank = {zeros.data(), 16 * 4, 0};
    ID3D10Texture2D* destination = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&t, &blank, &destination), S_OK) << c.proves;
    Keep(destination);
    device_->CopyResource(destination, source);
    const std::vector<std::byte> read = testsupport::ReadTextureBytes(device_, destination, 4);
    ASSERT_EQ(read.size(), pattern.size() * 4) << c.proves;
    const std::vector<uint32_t>& want = c.copied ? pattern : zeros;
    EXPECT_EQ(std::memcmp(read.data(), want.data(), read.size()), 0) << c.proves;
  }
  // Buffers: only one of the source's size takes the copy, larger or smaller not.
  D3D10_BUFFER_DESC b = {64, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
  ID3D10Buffer* from = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&b, &init, &from), S_OK);
  Keep(from);
  const struct {
    const char* proves;
    UINT bytes;
    D3D10_USAGE usage;
    bool copied;
  } buffers[] = {{"a buffer of the same size", 64, D3D10_USAGE_DEFAULT, true},
                 {"a smaller buffer", 32, D3D10_USAGE_DEFAULT, false},
                 {"a larger buffer", 128, D3D10_USAGE_DEFAULT, false},
                 {"an immutable buffer", 64, D3D10_USAGE_IMMUTABLE, false}};
  for (const auto& c : buffers) {
    SCOPED_TRACE(c.proves);
    D3D10_BUFFER_DESC t = {c.bytes, c.usage, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    const D3D10_SUBRESOURCE_DATA blank = {zeros.data(), 0, 0};
    ID3D10Buffer* to = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&t, &blank, &to), S_OK);
    Keep(to);
    device_->CopyResource(to, from);
    std::vector<std::byte> read;
    ASSERT_TRUE(testsupport::ReadBuffer(device_, to, &read));
    ASSERT_EQ(read.size(), c.bytes);
    const std::vector<uint32_t>& want = c.copied ? pattern : zeros;
    EXPECT_EQ(std::memcmp(read.data(), want.data(), read.size()), 0);
  }
}

// UpdateSubresource writes a box that lies inside the resource, up to its last row and
// column; a constant buffer only whole. Anything else writes nothing.
TEST_F(DeviceTest, UpdateSubresourceWritesBoxesInsideTheResource) {
  struct Case {
    const char* proves;
    D3D10_BOX box;
    UINT rowPitch;
    bool written;
  };
  const Case cases[] = {
      {"the last row and column", {14, 6, 0, 16, 8, 1}, 8, true},
      {"one row needs no pitch", {2, 3, 0, 6, 4, 1}, 0, true},
      {"rows closer than their length", {2, 3, 0, 6, 5, 1}, 8, false},
      {"past the bottom", {2, 7, 0, 4, 9, 1}, 8, false},
      {"past the right", {15, 0, 0, 17, 1, 1}, 8, false},
      {"empty", {3, 3, 0, 3, 4, 1}, 8, false},
  };
  const std::vector<uint32_t> patch(4 * 4, 0xa5a5a5a5u);
  for (const Case& c : cases) {
    D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                              D3D10_BIND_RENDER_TARGET, 0, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &texture), S_OK);
    Keep(texture);
    device_->UpdateSubresource(texture, 0, &c.box, patch.data(), c.rowPitch, 0);
    const std::vector<uint32_t> pixels = ReadTexture(device_, texture);
    int wrong = 0;
    for (UINT y = 0; y < 8; ++y)
      for (UINT x = 0; x < 16; ++x) {
        const bool inside = c.written && x >= c.box.left && x < c.box.right && y >= c.box.top &&
                            y < c.box.bottom;
        wrong += pixels[size_t(y) * 16 + x] != (inside ? 0xa5a5a5a5u : 0u);
      }
    EXPECT_EQ(wrong, 0) << c.proves;
  }
  // Only resources of default usage take it, and no depth-stencil buffer.
  D3D10_BUFFER_DESC dynamicDesc = {64, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
                                   D3D10_CPU_ACCESS_WRITE, 0};
  ID3D10Buffer* dynamicBuffer = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&dynamicDesc, nullptr, &dynamicBuffer), S_OK);
  Keep(dynamicBuffer);
  device_->UpdateSubresource(dynamicBuffer, 0, nullptr, patch.data(), 0, 0);
  void* mapped = nullptr;
  ASSERT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(mapped)[0], 0u) << "a dynamic buffer";
  dynamicBuffer->Unmap();
  D3D10_TEXTURE2D_DESC depthDesc = {16, 8, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT,
                                    D3D10_BIND_DEPTH_STENCIL, 0, 0};
  ID3D10Texture2D* depth = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
  Keep(depth);
  const D3D10_BOX corner = {0, 0, 0, 4, 4, 1};
  device_->UpdateSubresource(depth, 0, &corner, patch.data(), 16, 0);
  const std::vector<std::byte> depths = testsupport::ReadTextureBytes(device_, depth, 4);
  ASSERT_EQ(depths.size(), size_t(16 * 8 * 4));
  EXPECT_EQ(std::count(depths.begin(), depths.end(), std::byte{0}), 16 * 8 * 4)
      << "a depth-stencil buffer";
  // A constant buffer takes no box; whole, it takes the data.
  const float values[4] = {1, 2, 3, 4};
  ID3D10Buffer* constants = MakeBuffer(nullptr, 16, D3D10_BIND_CONSTANT_BUFFER);
  const D3D10_BOX part = {0, 0, 0, 16, 1, 1};
  device_->UpdateSubresource(constants, 0, &part, values, 0, 0);
  D3D10_BUFFER_DESC s = {16, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
  ID3D10Buffer* staging = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&s, nullptr, &staging), S_OK);
  Keep(staging);
  device_->CopyResource(staging, constants);
  void* data = nullptr;
  ASSERT_EQ(staging->Map(D3D10_MAP_READ, 0, &data), S_OK);
  EXPECT_EQ(static_cast<const float*>(data)[0], 0.0f) << "a box into a constant buffer";
  staging->Unmap();
  device_->UpdateSubresource(constants, 0, nullptr, values, 0, 0);
  device_->CopyResource(staging, constants);
  ASSERT_EQ(staging->Map(D3D10_MAP_READ, 0, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, values, sizeof values), 0) << "the whole constant buffer";
  staging->Unmap();
}

TEST_F(DeviceTest, MapCopyAndUpdateFollowUsage) {
  std::vector<uint32_t> pattern(16 * 8);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint32_t(i * 2654435761u);
  D3D10_SUBRESOURCE_DATA init = {pattern.data(), 16 * 4, 0};
  D3D10_TEXTURE2D_DESC d = {16, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                            D3D10_BIND_RENDER_TARGET, 0, 0};
  ID3D10Texture2D* source = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&d, &init, &source), S_OK);
  Keep(source);
  D3D10_MAPPED_TEXTURE2D mapped;
  EXPECT_EQ(source->Map(0, D3D10_MAP_READ, 0, &mapped), E_INVALIDARG) << "default is GPU-only";

  d.Usage = D3D10_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
  ID3D10Texture2D* staging = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &staging), S_OK);
  Keep(staging);
  device_->CopyResource(staging, source);
  ASSERT_EQ(staging->Map(0, D3D10_MAP_READ, 0, &mapped), S_OK);
  D3D10_MAPPED_TEXTURE2D again;
  EXPECT_EQ(staging->Map(0, D3D10_MAP_READ, 0, &again), E_INVALIDARG) << "already mapped";
  EXPECT_EQ(again.pData, nullptr);
  EXPECT_EQ(std::memcmp(mapped.pData, pattern.data(), pattern.size() * 4), 0);
  staging->Unmap(0);
  EXPECT_EQ(staging->Map(0, D3D10_MAP_WRITE, 0, &mapped), E_INVALIDARG) << "read-only staging";

  // A region update, then the copy shows it.
  uint32_t patch[2 * 2] = {1, 2, 3, 4};
  D3D10_BOX box = {3, 2, 0, 5, 4, 1};
  device_->UpdateSubresource(source, 0, &box, patch, 8, 0);
  device_->CopyResource(staging, source);
  ASSERT_EQ(staging->Map(0, D3D10_MAP_READ, 0, &mapped), S_OK);
  const uint32_t* p = static_cast<const uint32_t*>(mapped.pData);
  EXPECT_EQ(p[2 * 16 + 3], 1u);
  EXPECT_EQ(p[3 * 16 + 4], 4u);
  EXPECT_EQ(p[0], pattern[0]);
  staging->Unmap(0);

  // Copies between different sizes do nothing.
  D3D10_TEXTURE2D_DESC small = d;
  small.Width = 8;
  ID3D10Texture2D* other = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&small, nullptr, &other), S_OK);
  Keep(other);
  device_->CopyResource(other, source);
  ASSERT_EQ(other->Map(0, D3D10_MAP_READ, 0, &mapped), S_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(mapped.pData)[0], 0u);
  other->Unmap(0);
}

TEST(Signature, RoundTripsAndRejectsDamagedBytes) {
  sw::Signature s = {Element("POSITION", 0, 3), Element("TEXCOORD", 4, 2, sw::SystemValue::None, 1)};
  std::vector<std::byte> bytes = sw::EncodeSignature(s);
  sw::Signature back;
  ASSERT_TRUE(sw::DecodeSignature(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].semanticName, "TEXCOORD");
  EXPECT_EQ(back[1].semanticIndex, 1u);
  EXPECT_EQ(back[1].reg, 4u);
  EXPECT_EQ(back[1].components, 2u);
  // Every interpolation mode, every component type and system value up to the last.
  sw::Signature modes = {Element("A", 0), Element("B", 1), Element("C", 2)};
  modes[1].interpolation = sw::Interpolation::NoPerspective;
  modes[2].interpolation = sw::Interpolation::Constant;
  modes[1].type = sw::ComponentType::Int;
  modes[2].type = sw::ComponentType::Uint;
  modes[2].systemValue = sw::SystemValue::Last;
  const std::vector<std::byte> modeBytes = sw::EncodeSignature(modes);
  sw::Signature modesBack;
  ASSERT_TRUE(sw::DecodeSignature(modeBytes.data(), modeBytes.size(), &modesBack));
  ASSERT_EQ(modesBack.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(modesBack[i].interpolation, modes[i].interpolation) << i;
    EXPECT_EQ(modesBack[i].type, modes[i].type) << i;
    EXPECT_EQ(modesBack[i].systemValue, modes[i].systemValue) << i;
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(sw::DecodeSignature(bytes.data(), cut, &back)) << "cut at " << cut;
  EXPECT_FALSE(sw::DecodeSignature(nullptr, 0, &back));

  // Bytes from outside (a program's own blob handed to CreateInputLayout) that name no
  // signature the device can use: each word of one POSITION element set past its range.
  // Words: magic, count, then name length, 8 name bytes, semantic index, register,
  // components, component type, system value, interpolation.
  struct Damage {
    const char* what;
    size_t word;  // byte offset of the 32-bit word
    uint32_t value;
  };
  const Damage damages[] = {
      {"another magic", 0, 0x47535758},  // "XWSG"
      {"more elements than a signature holds, never allocated", 4, 0xFFFFFFFF},
      {"a register past the 16 input registers", 24, 16},
      {"no components", 28, 0},
      {"five components", 28, 5},
      {"an unknown component type", 32, 3},
      {"an unknown system value", 36, 10},
      {"an unknown interpolation", 40, 3},
  };
  for (const Damage& d : damages) {
    std::vector<std::byte> bytes = sw::EncodeSignature({Element("POSITION", 0)});
    for (int i = 0; i < 4; ++i) bytes[d.word + i] = std::byte((d.value >> (8 * i)) & 0xff);
    EXPECT_FALSE(sw::DecodeSignature(bytes.data(), bytes.size(), &back)) << d.what;
  }
  std::vector<std::byte> lastRegister = sw::EncodeSignature({Element("POSITION", 15)});
  EXPECT_TRUE(sw::DecodeSignature(lastRegister.data(), lastRegister.size(), &back)) << "register 15";
  std::vector<std::byte> unnamed = sw::EncodeSignature({Element("", 0)});
  EXPECT_FALSE(sw::DecodeSignature(unnamed.data(), unnamed.size(), &back)) << "an empty name";
}

}  // namespace
}  // namespace devtest
