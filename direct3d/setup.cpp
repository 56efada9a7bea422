// Set-up and teardown: turns the shown window into a drawing surface and prepares everything
// a frame needs, then gives all of it back in a fixed order.
#include <d3d10.h>
#include <d3dx10.h>

#include "demo.h"

namespace {

// Asks for a device and swap chain from each driver type in turn: real hardware first, then
// the reference rasterizer, which works everywhere.
HRESULT CreateDeviceAndSwapChain(UINT width, UINT height) {
  D3D10_DRIVER_TYPE d3d10drivers[] = {D3D10_DRIVER_TYPE_HARDWARE, D3D10_DRIVER_TYPE_REFERENCE};

  // One back buffer the size of the client area, in the 8-bit RGBA format every device can
  // render to and show.
  DXGI_SWAP_CHAIN_DESC swapchain;
  ZeroMemory(&swapchain, sizeof(swapchain));
  swapchain.BufferDesc.Width = width;
  swapchain.BufferDesc.Height = height;
  swapchain.BufferDesc.RefreshRate.Numerator = 30;
  swapchain.BufferDesc.RefreshRate.Denominator = 1;
  swapchain.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapchain.SampleDesc.Count = 1;
  swapchain.SampleDesc.Quality = 0;
  swapchain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapchain.BufferCount = 1;
  swapchain.OutputWindow = demo.appWindow;
  swapchain.Windowed = TRUE;

  HRESULT result = E_FAIL;
  for (D3D10_DRIVER_TYPE driver : d3d10drivers) {
    result = D3D10CreateDeviceAndSwapChain(NULL, driver, NULL, 0, D3D10_SDK_VERSION, &swapchain,
                                           &demo.dxgiSwapChain, &demo.device);
    if (SUCCEEDED(result)) break;
  }
  return result;
}

// Makes the swap chain's back buffer the one render target. The view holds its own reference
// to the texture, so ours goes back at once.
HRESULT BindBackBuffer() {
  ID3D10Texture2D* pBuffer = NULL;
  HRESULT result = demo.dxgiSwapChain->GetBuffer(0, __uuidof(ID3D10Texture2D), (LPVOID*)&pBuffer);
  if (FAILED(result)) return result;

  result = demo.device->CreateRenderTargetView(pBuffer, NULL, &demo.renderTarget);
  pBuffer->Release();
  if (FAILED(result)) return result;

  // No depth buffer: one triangle needs none.
  demo.device->OMSetRenderTargets(1, &demo.renderTarget, NULL);
  return S_OK;
}

// Maps the whole client area to normalised device coordinates.
void SetViewport(UINT width, UINT height) {
  D3D10_VIEWPORT viewport;
  viewport.TopLeftX = 0;
  viewport.TopLeftY = 0;
  viewport.Width = width;
  viewport.Height = height;
  viewport.MinDepth = 0.0f;
  viewport.MaxDepth = 1.0f;
  demo.device->RSSetViewports(1, &viewport);
}

// Compiles effect.fx from the working directory. Errors are not fetched: a demo has no one
// to show them to, and effect-check prints them for the person editing the file.
HRESULT LoadEffect() {
  HRESULT result = D3DX10CreateEffectFromFileA("effect.fx", NULL, NULL, "fx_4_0",
                                               D3D10_SHADER_ENABLE_STRICTNESS, 0, demo.device,
                                               NULL, NULL, &demo.triangleEffect, NULL, NULL);
  if (FAILED(result)) return result;

  demo.triangleTechnique = demo.triangleEffect->GetTechniqueByName("Triangle");
  if (variantTable[demoVariant].hasCamera) {
    demo.worldVariable = demo.triangleEffect->GetVariableByName("Worldmatrix")->AsMatrix();
    demo.viewVariable = demo.triangleEffect->GetVariableByName("Viewmatrix")->AsMatrix();
    demo.projectionVariable =
        demo.triangleEffect->GetVariableByName("Projectionmatrix")->AsMatrix();
  }
  return S_OK;
}

// Describes the vertices to the input assembler: one three-float position each. The layout
// is checked against what pass 0's vertex shader takes, so an effect wanting more fails here.
HRESULT CreateVertexLayout() {
  D3D10_INPUT_ELEMENT_DESC inputlayout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
  };
  // Zeroed first: should pass 0 not exist, the layout is built against no signature and fails.
  D3D10_PASS_DESC PassDescription = {};
  demo.triangleTechnique->GetPassByIndex(0)->GetDesc(&PassDescription);

  HRESULT result = demo.device->CreateInputLayout(inputlayout, 1, PassDescription.pIAInputSignature,
                                                  PassDescription.IAInputSignatureSize,
                                                  &demo.vertexLayout);
  if (FAILED(result)) return result;
  demo.device->IASetInputLayout(demo.vertexLayout);
  return S_OK;
}

// Copies the triangle's three corners into a vertex buffer and binds it as a triangle list.
HRESULT CreateVertexBuffer() {
  D3D10_BUFFER_DESC bufferdesc;
  bufferdesc.ByteWidth = sizeof(vertices);
  bufferdesc.Usage = D3D10_USAGE_DEFAULT;
  bufferdesc.BindFlags = D3D10_BIND_VERTEX_BUFFER;
  bufferdesc.CPUAccessFlags = 0;
  bufferdesc.MiscFlags = 0;

  D3D10_SUBRESOURCE_DATA ResourceData;
  ResourceData.pSysMem = vertices;
  ResourceData.SysMemPitch = 0;
  ResourceData.SysMemSlicePitch = 0;

  HRESULT result = demo.device->CreateBuffer(&bufferdesc, &ResourceData, &demo.vertexBuffer);
  if (FAILED(result)) return result;

  UINT elementstride = sizeof(D3DXVECTOR3);
  UINT bufferoffset = 0;
  demo.device->IASetVertexBuffers(0, 1, &demo.vertexBuffer, &elementstride, &bufferoffset);
  demo.device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  return S_OK;
}

// The camera: world starts as the identity, the eye looks along +Z at the triangle, and the
// projection keeps the picture's proportions for the client area measured at set-up.
void SetupCamera(UINT width, UINT height) {
  D3DXVECTOR3 EyeCoord(0.0f, 1.0f, -10.0f);
  D3DXVECTOR3 LookAt(0.0f, 1.0f, 0.0f);
  D3DXVECTOR3 UpDir(0.0f, 1.0f, 0.0f);

  D3DXMatrixIdentity(&demo.worldMatrix);
  D3DXMatrixLookAtLH(&demo.viewMatrix, &EyeCoord, &LookAt, &UpDir);
  // A window started minimised has no height; 1 keeps the ratio defined.
  FLOAT aspect = (FLOAT)width / (FLOAT)(height == 0 ? 1 : height);
  D3DXMatrixPerspectiveFovLH(&demo.projectionMatrix, (FLOAT)D3DX_PI / 4.0f, aspect, 0.1f, 100.0f);
}

}  // namespace

HRESULT SetupDirect3D() {
  RECT rectangle;
  GetClientRect(demo.appWindow, &rectangle);
  UINT width = rectangle.right - rectangle.left;
  UINT height = rectangle.bottom - rectangle.top;

  HRESULT result = CreateDeviceAndSwapChain(width, height);
  if (FAILED(result)) return result;
  result = BindBackBuffer();
  if (FAILED(result)) return result;
  SetViewport(width, height);
  result = LoadEffect();
  if (FAILED(result)) return result;
  result = CreateVertexLayout();
  if (FAILED(result)) return result;
  result = CreateVertexBuffer();
  if (FAILED(result)) return result;
  if (variantTable[demoVariant].hasCamera) SetupCamera(width, height);
  return S_OK;
}

void ReleaseDirect3D() {
  // Unbind everything first so that no binding outlives the objects released below.
  if (demo.device) demo.device->ClearState();

  if (demo.vertexLayout) demo.vertexLayout->Release();
  if (demo.vertexBuffer) demo.vertexBuffer->Release();
  if (demo.renderTarget) demo.renderTarget->Release();
  if (demo.triangleEffect) demo.triangleEffect->Release();
  if (demo.device) demo.device->Release();
  if (demo.dxgiSwapChain) demo.dxgiSwapChain->Release();
}
