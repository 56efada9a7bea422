// A reference device drawing into a small texture, with an effect compiled from source and
// the demos' triangle: positions (0, 1), (1, -1), (-1, -1) as three floats each.
#pragma once

#include <d3dx10.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "live_objects.h"

namespace fxtest {

constexpr UINT kWidth = 64, kHeight = 48;

class EffectDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = platform::LiveObjectCount();
    ASSERT_EQ(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                D3D10_SDK_VERSION, &device_), S_OK);
    D3D10_TEXTURE2D_DESC d = {};
    d.Width = kWidth;
    d.Height = kHeight;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BindFlags = D3D10_BIND_RENDER_TARGET;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &target_), S_OK);
    ASSERT_EQ(device_->CreateRenderTargetView(target_, nullptr, &view_), S_OK);
    device_->OMSetRenderTargets(1, &view_, nullptr);
    D3D10_VIEWPORT vp = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    device_->RSSetViewports(1, &vp);
  }

  void TearDown() override {
    if (effect_) effect_->Release();
    if (layout_) layout_->Release();
    if (vertices_) vertices_->Release();
    view_->Release();
    target_->Release();
    device_->ClearState();
    EXPECT_EQ(device_->Release(), 0u);
    EXPECT_EQ(platform::LiveObjectCount(), liveBefore_) << "objects were left alive";
  }

  HRESULT Compile(const std::string& source, std::string* errors = nullptr) {
    ID3D10Blob* blob = nullptr;
    HRESULT hr = D3DX10CreateEffectFromMemory(source.data(), source.size(), "effect.fx", nullptr,
                                              nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS,
                                              0, device_, nullptr, nullptr, &effect_,
                                              errors ? &blob : nullptr, nullptr);
    if (blob) {
      *errors = static_cast<const char*>(blob->GetBufferPointer());
      blob->Release();
    }
    return hr;
  }

  // The triangle, in the given winding, bound through a layout made from pass 0.
  void BindTriangle(bool clockwise = true) {
    float v[9] = {0, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    if (!clockwise) std::swap_ranges(v + 3, v + 6, v + 6);
    D3D10_BUFFER_DESC bd = {sizeof v, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA init = {v, 0, 0};
    ASSERT_EQ(device_->CreateBuffer(&bd, &init, &vertices_), S_OK);
    D3D10_PASS_DESC pass;
    ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->GetDesc(&pass), S_OK);
    D3D10_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                        D3D10_INPUT_PER_VERTEX_DATA, 0};
    ASSERT_EQ(device_->CreateInputLayout(&element, 1, pass.pIAInputSignature,
                                         pass.IAInputSignatureSize, &layout_), S_OK);
    device_->IASetInputLayout(layout_);
    UINT stride = 12, offset = 0;
    device_->IASetVertexBuffers(0, 1, &vertices_, &stride, &offset);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  }

  // One frame as the demos draw it: clear to white, every pass of technique 0, three vertices.
  void DrawFrame() {
    const float white[4] = {1, 1, 1, 1};
    device_->ClearRenderTargetView(view_, white);
    ID3D10EffectTechnique* t = effect_->GetTechniqueByIndex(0);
    D3D10_TECHNIQUE_DESC desc;
    ASSERT_EQ(t->GetDesc(&desc), S_OK);
    for (UINT p = 0; p < desc.Passes; ++p) {
      ASSERT_EQ(t->GetPassByIndex(p)->Apply(0), S_OK);
      device_->Draw(3, 0);
    }
  }

  // Pixels as R | G << 8 | B << 16 | A << 24, row by row.
  std::vector<uint32_t> ReadBack() {
    D3D10_TEXTURE2D_DESC d;
    target_->GetDesc(&d);
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ID3D10Texture2D* staging = nullptr;
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    if (device_->CreateTexture2D(&d, nullptr, &staging) != S_OK) return pixels;
    device_->CopyResource(staging, target_);
    D3D10_MAPPED_TEXTURE2D mapped;
    if (staging->Map(0, D3D10_MAP_READ, 0, &mapped) == S_OK) {
      for (UINT y = 0; y < kHeight; ++y)
        std::memcpy(&pixels[size_t(y) * kWidth],
                    static_cast<const std::byte*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    kWidth * 4);
      staging->Unmap(0);
    }
    staging->Release();
    return pixels;
  }

  long liveBefore_ = 0;
  ID3D10Device* device_ = nullptr;
  ID3D10Texture2D* target_ = nullptr;
  ID3D10RenderTargetView* view_ = nullptr;
  ID3D10Effect* effect_ = nullptr;
  ID3D10InputLayout* layout_ = nullptr;
  ID3D10Buffer* vertices_ = nullptr;
};

}  // namespace fxtest
