// The device tests' fixture: a render target to draw into and read back, and helpers that
// bind programs made in the test, vertices and states.
#pragma once

#include <d3d10.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "program.h"
#include "render_target_fixture.h"
#include "state_descs.h"
#include "test_programs.h"

namespace devtest {

using testsupport::Alpha;
using testsupport::Blue;
using testsupport::Green;
using testsupport::ReadTexture;
using testsupport::Red;
using testsupport::Vec4;

// Pixels that differ from the background.
inline int CountNot(const std::vector<uint32_t>& pixels, uint32_t background) {
  int n = 0;
  for (uint32_t p : pixels) n += p != background;
  return n;
}

// The shared render-target fixture, with programs made in the test (test_programs.h) rather
// than compiled from an effect.
class DeviceTest : public testsupport::RenderTargetTest {
 protected:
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

  void SetRasterizer(D3D10_CULL_MODE cull, BOOL frontCounterClockwise = FALSE,
                     BOOL depthClip = TRUE) {
    const D3D10_RASTERIZER_DESC d = testsupport::RasterizerDesc(cull, frontCounterClockwise, depthClip);
    ID3D10RasterizerState* state = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&d, &state), S_OK);
    device_->RSSetState(Keep(state));
  }

  void SetBlend(D3D10_BLEND src, D3D10_BLEND dest, D3D10_BLEND_OP op,
                UINT8 mask = D3D10_COLOR_WRITE_ENABLE_ALL) {
    const D3D10_BLEND_DESC d = testsupport::BlendDesc(src, dest, op, mask);
    ID3D10BlendState* state = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&d, &state), S_OK);
    device_->OMSetBlendState(Keep(state), nullptr, 0xffffffff);
  }

  // A D32_FLOAT depth buffer of w x h, bound with the target and cleared to depth; the
  // texture, kept by the fixture, in *out when asked.
  void BindDepth(UINT w, UINT h, float depth, ID3D10Texture2D** out = nullptr) {
    const D3D10_TEXTURE2D_DESC d = {w, h, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT,
                                    D3D10_BIND_DEPTH_STENCIL, 0, 0};
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &texture), S_OK);
    Keep(texture);
    if (out) *out = texture;
    ID3D10DepthStencilView* view = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(texture, nullptr, &view), S_OK);
    device_->OMSetRenderTargets(1, &view_, Keep(view));
    device_->ClearDepthStencilView(view, D3D10_CLEAR_DEPTH, depth, 0);
  }

  // A render target of w x h in the given format, bound alone and cleared to clear; the
  // texture, kept by the fixture, to read back. Null when the device refuses it.
  ID3D10Texture2D* BindFormatTarget(UINT w, UINT h, DXGI_FORMAT format, const float clear[4]) {
    ID3D10Texture2D* texture =
        Keep(testsupport::MakeTexture(device_, w, h, D3D10_BIND_RENDER_TARGET, format));
    ID3D10RenderTargetView* view = nullptr;
    if (texture == nullptr || device_->CreateRenderTargetView(texture, nullptr, &view) != S_OK)
      return nullptr;
    device_->OMSetRenderTargets(1, &view, nullptr);
    device_->ClearRenderTargetView(Keep(view), clear);
    return texture;
  }

  // Each draw adds 1 to the red byte of every pixel it covers, so red counts coverage.
  void CountCoverage(UINT w, UINT h) {
    MakeTarget(w, h);
    UsePrograms(PassThroughVS(), ConstantColorPS(), {1.0f / 255.0f, 0, 0, 0});
    SetRasterizer(D3D10_CULL_NONE);
    SetBlend(D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_ADD);
  }


 private:
  std::shared_ptr<sw::Program> vsProgram_;
};

}  // namespace devtest
