// A device rendering into a texture, with helpers to draw and to read pixels back the
// platform's way (a staging copy, then Map).
#pragma once

#include <d3d10.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "live_objects.h"
#include "program.h"
#include "test_programs.h"

namespace devtest {

using Vec4 = std::array<float, 4>;

// Every pixel of a texture as uint32 (R in the low byte), row by row, through a staging copy.
inline std::vector<uint32_t> ReadTexture(ID3D10Device* device, ID3D10Texture2D* texture) {
  D3D10_TEXTURE2D_DESC d;
  texture->GetDesc(&d);
  d.Usage = D3D10_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
  ID3D10Texture2D* staging = nullptr;
  EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &staging), S_OK);
  std::vector<uint32_t> pixels(size_t(d.Width) * d.Height);
  if (!staging) return pixels;
  device->CopyResource(staging, texture);
  D3D10_MAPPED_TEXTURE2D mapped;
  EXPECT_EQ(staging->Map(0, D3D10_MAP_READ, 0, &mapped), S_OK);
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(&pixels[size_t(y) * d.Width],
                static_cast<const std::byte*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                d.Width * 4);
  staging->Unmap(0);
  staging->Release();
  return pixels;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = platform::LiveObjectCount();
    ASSERT_EQ(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                D3D10_SDK_VERSION, &device_),
              S_OK);
  }

  void TearDown() override {
    for (IUnknown* object : objects_) object->Release();
    objects_.clear();
    if (device_) {
      device_->ClearState();
      EXPECT_EQ(device_->Release(), 0u);
    }
    EXPECT_EQ(platform::LiveObjectCount(), liveBefore_) << "objects were left alive";
  }

  // Released at tear-down.
  template <typename T>
  T* Keep(T* object) {
    if (object) objects_.push_back(object);
    return object;
  }

  // An R8G8B8A8 render target of w x h, bound with a full viewport, cleared to clear.
  void MakeTarget(UINT w, UINT h, Vec4 clear = {0, 0, 0, 0}) {
    width_ = w;
    height_ = h;
    D3D10_TEXTURE2D_DESC d = {};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D10_USAGE_DEFAULT;
    d.BindFlags = D3D10_BIND_RENDER_TARGET;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &target_), S_OK);
    Keep(target_);
    ASSERT_EQ(device_->CreateRenderTargetView(target_, nullptr, &view_), S_OK);
    Keep(view_);
    device_->OMSetRenderTargets(1, &view_, nullptr);
    D3D10_VIEWPORT vp = {0, 0, w, h, 0.0f, 1.0f};
    device_->RSSetViewports(1, &vp);
    device_->ClearRenderTargetView(view_, clear.data());
  }

  // Pixels as uint32 (R in the low byte), row by row.
  std::vector<uint32_t> ReadBack() { return ReadTexture(device_, target_); }

  ID3D10Buffer* MakeBuffer(const void* data, UINT bytes, UINT bind) {
    D3D10_BUFFER_DESC d = {bytes, D3D10_USAGE_DEFAULT, bind, 0, 0};
    D3D10_SUBRESOURCE_DATA init = {data, 0, 0};
    ID3D10Buffer* buffer = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&d, data ? &init : nullptr, &buffer), S_OK);
    return Keep(buffer);
  }

  // Binds vs and ps, and a constant buffer holding psColor for the pixel stage.
  void UsePrograms(std::shared_ptr<sw::Program> vs, std::shared_ptr<sw::Program> ps,
                   Vec4 psColor = {1, 1, 1, 1}) {
    ID3D10VertexShader* v = nullptr;
    ID3D10PixelShader* p = nullptr;
    ASSERT_EQ(sw::CreateVertexShaderFromProgram(device_, vs, &v), S_OK);
    ASSERT_EQ(sw::CreatePixelShaderFromProgram(device_, ps, &p), S_OK);
    device_->VSSetShader(Keep(v));
    device_->PSSetShader(Keep(p));
    ID3D10Buffer* constants = MakeBuffer(psColor.data(), 16, D3D10_BIND_CONSTANT_BUFFER);
    device_->PSSetConstantBuffers(0, 1, &constants);
    vsProgram_ = vs;
  }

  // Binds a layout built against the bound vertex program and a buffer of the vertices.
  void UseVertices(const std::vector<D3D10_INPUT_ELEMENT_DESC>& elements, const void* data,
                   UINT bytes, UINT stride) {
    std::vector<std::byte> signature = sw::EncodeSignature(vsProgram_->inputs);
    ID3D10InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements.data(), UINT(elements.size()), signature.data(),
                                         signature.size(), &layout),
              S_OK);
    device_->IASetInputLayout(Keep(layout));
    ID3D10Buffer* vb = MakeBuffer(data, bytes, D3D10_BIND_VERTEX_BUFFER);
    UINT offset = 0;
    device_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  }

  // Draws clip-space positions (three per triangle) with a float4 POSITION layout.
  void DrawPositions(const std::vector<Vec4>& positions) {
    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    UseVertices({e}, positions.data(), UINT(positions.size() * sizeof(Vec4)), sizeof(Vec4));
    device_->Draw(UINT(positions.size()), 0);
  }

  void SetRasterizer(D3D10_CULL_MODE cull, BOOL frontCounterClockwise = FALSE) {
    D3D10_RASTERIZER_DESC d = {};
    d.FillMode = D3D10_FILL_SOLID;
    d.CullMode = cull;
    d.FrontCounterClockwise = frontCounterClockwise;
    d.DepthClipEnable = TRUE;
    ID3D10RasterizerState* state = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&d, &state), S_OK);
    device_->RSSetState(Keep(state));
  }

  void SetBlend(D3D10_BLEND src, D3D10_BLEND dest, D3D10_BLEND_OP op,
                UINT8 mask = D3D10_COLOR_WRITE_ENABLE_ALL) {
    D3D10_BLEND_DESC d = {};
    d.BlendEnable[0] = TRUE;
    d.SrcBlend = src;
    d.DestBlend = dest;
    d.BlendOp = op;
    d.SrcBlendAlpha = D3D10_BLEND_ONE;
    d.DestBlendAlpha = D3D10_BLEND_ZERO;
    d.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    d.RenderTargetWriteMask[0] = mask;
    ID3D10BlendState* state = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&d, &state), S_OK);
    device_->OMSetBlendState(Keep(state), nullptr, 0xffffffff);
  }

  // Each draw adds 1 to the red byte of every pixel it covers, so red counts coverage.
  void CountCoverage(UINT w, UINT h) {
    MakeTarget(w, h);
    UsePrograms(PassThroughVS(), ConstantColorPS(), {1.0f / 255.0f, 0, 0, 0});
    SetRasterizer(D3D10_CULL_NONE);
    SetBlend(D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_ADD);
  }

  ID3D10Device* device_ = nullptr;
  ID3D10Texture2D* target_ = nullptr;
  ID3D10RenderTargetView* view_ = nullptr;
  UINT width_ = 0, height_ = 0;

 private:
  long liveBefore_ = 0;
  std::vector<IUnknown*> objects_;
  std::shared_ptr<sw::Program> vsProgram_;
};

inline uint8_t Red(uint32_t p) { return p & 0xff; }
inline uint8_t Green(uint32_t p) { return (p >> 8) & 0xff; }
inline uint8_t Blue(uint32_t p) { return (p >> 16) & 0xff; }
inline uint8_t Alpha(uint32_t p) { return p >> 24; }

}  // namespace devtest
