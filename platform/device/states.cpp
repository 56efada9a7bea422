#include "states.h"

namespace sw {

D3D10_RASTERIZER_DESC DefaultRasterizerDesc() {
  D3D10_RASTERIZER_DESC d = {};
  d.FillMode = D3D10_FILL_SOLID;
  d.CullMode = D3D10_CULL_BACK;
  d.FrontCounterClockwise = FALSE;
  d.DepthClipEnable = TRUE;
  return d;
}

D3D10_BLEND_DESC DefaultBlendDesc() {
  D3D10_BLEND_DESC d = {};
  d.SrcBlend = D3D10_BLEND_ONE;
  d.DestBlend = D3D10_BLEND_ZERO;
  d.BlendOp = D3D10_BLEND_OP_ADD;
  d.SrcBlendAlpha = D3D10_BLEND_ONE;
  d.DestBlendAlpha = D3D10_BLEND_ZERO;
  d.BlendOpAlpha = D3D10_BLEND_OP_ADD;
  for (auto& mask : d.RenderTargetWriteMask) mask = D3D10_COLOR_WRITE_ENABLE_ALL;
  return d;
}

D3D10_DEPTH_STENCIL_DESC DefaultDepthStencilDesc() {
  D3D10_DEPTH_STENCIL_DESC d = {};
  d.DepthEnable = TRUE;
  d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
  d.DepthFunc = D3D10_COMPARISON_LESS;
  d.StencilReadMask = 0xff;
  d.StencilWriteMask = 0xff;
  D3D10_DEPTH_STENCILOP_DESC keep = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                                     D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS};
  d.FrontFace = keep;
  d.BackFace = keep;
  return d;
}

}  // namespace sw
