// Blobs, driver types and the functions that create a device.
#pragma once

#include "dxgi.h"
#include "unknwn.h"
#include "windef.h"

DEFINE_INTERFACE_ID(ID3D10Blob, 0x7d3a2001, 0x1f0b, 0x47c4, 0x8e, 0x2d, 0x61, 0x93, 0x0a, 0x7e,
                    0x55, 0x01);

// A counted block of bytes: compiled code or the text of compiler messages.
struct ID3D10Blob : IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;

 protected:
  ~ID3D10Blob() = default;
};
typedef ID3D10Blob* LPD3D10BLOB;

typedef enum D3D10_DRIVER_TYPE {
  D3D10_DRIVER_TYPE_HARDWARE = 0,
  D3D10_DRIVER_TYPE_REFERENCE = 1,
  D3D10_DRIVER_TYPE_NULL = 2,
  D3D10_DRIVER_TYPE_SOFTWARE = 3,
  D3D10_DRIVER_TYPE_WARP = 5
} D3D10_DRIVER_TYPE;

typedef enum D3D10_CREATE_DEVICE_FLAG {
  D3D10_CREATE_DEVICE_SINGLETHREADED = 0x1,
  D3D10_CREATE_DEVICE_DEBUG = 0x2,
  D3D10_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
  D3D10_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
  D3D10_CREATE_DEVICE_BGRA_SUPPORT = 0x20
} D3D10_CREATE_DEVICE_FLAG;

#define D3D10_SDK_VERSION 29

struct ID3D10Device;

// A blob of Size bytes, zero-filled, with one reference.
HRESULT WINAPI D3D10CreateBlob(SIZE_T Size, LPD3D10BLOB* blob);

// DriverType REFERENCE creates the software device; HARDWARE fails with
// DXGI_ERROR_UNSUPPORTED. Adapter and Software must be null; Flags may hold SINGLETHREADED
// and DEBUG only; SDKVersion must be D3D10_SDK_VERSION.
HRESULT WINAPI D3D10CreateDevice(IDXGIAdapter* Adapter, D3D10_DRIVER_TYPE DriverType,
                                 HMODULE Software, UINT Flags, UINT SDKVersion,
                                 ID3D10Device** device);
HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* Adapter, D3D10_DRIVER_TYPE DriverType,
                                             HMODULE Software, UINT Flags, UINT SDKVersion,
                                             DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device);
