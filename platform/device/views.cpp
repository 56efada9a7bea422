#include "views.h"

namespace sw {

RenderTargetView::RenderTargetView(Device* device, Texture2D* texture)
    : DeviceChild(device), texture_(texture) {}

void RenderTargetView::GetResource(ID3D10Resource** resource) {
  if (resource) *resource = texture_.Share();
}

void RenderTargetView::GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* desc) {
  if (!desc) return;
  *desc = {};
  desc->Format = texture_->desc().Format;
  desc->ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
  desc->Texture2D.MipSlice = 0;
}

DepthStencilView::DepthStencilView(Device* device, Texture2D* texture)
    : DeviceChild(device), texture_(texture) {}

void DepthStencilView::GetResource(ID3D10Resource** resource) {
  if (resource) *resource = texture_.Share();
}

void DepthStencilView::GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* desc) {
  if (!desc) return;
  *desc = {};
  desc->Format = texture_->desc().Format;
  desc->ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
}

}  // namespace sw
