// What the four Direct3D triangle demos share: the process-wide demo state, the scene, the
// table of variants, and the functions that set up, draw and tear down.
//
// The demos are one program built four times; each entry file (still_demo.cpp and its
// siblings) fixes demoVariant and nothing else.
#pragma once

#include <windows.h>
#include <d3d10.h>
#include <d3dx10.h>

// Which transform the triangle gets every frame.
enum DemoVariant { Still, Rotate, Scale, Translate };

// When the three matrices go to the effect.
enum MatrixUpload { UploadNever, UploadEveryFrame, UploadFirstFrameOnly };

// One line of the variant table: what a deliverable shows and does.
struct VariantDescription {
  const char* windowTitle;
  bool hasCamera;  // the matrix fields and variables exist only when true
  MatrixUpload upload;
};

// The variant this deliverable was built with, defined by its entry file.
extern const DemoVariant demoVariant;
extern const VariantDescription variantTable[4];

// Everything the program holds between set-up and teardown. Zero at process start; each
// reference is taken once by set-up and released once by teardown.
struct DemoState {
  HWND appWindow;  // the main window; null if creation failed
  ID3D10Device* device;
  IDXGISwapChain* dxgiSwapChain;
  ID3D10RenderTargetView* renderTarget;  // the swap chain's back buffer
  ID3D10Effect* triangleEffect;
  ID3D10EffectTechnique* triangleTechnique;  // owned by the effect
  ID3D10EffectMatrixVariable* worldVariable;  // these three are owned by the effect
  ID3D10EffectMatrixVariable* viewVariable;
  ID3D10EffectMatrixVariable* projectionVariable;
  ID3D10InputLayout* vertexLayout;
  ID3D10Buffer* vertexBuffer;
  D3DXMATRIX worldMatrix;  // advanced by every frame
  D3DXMATRIX viewMatrix;
  D3DXMATRIX projectionMatrix;
  bool matricesSent;  // Scale: the effect already holds the first frame's matrices
};

extern DemoState demo;

// The scene, the same in every variant.
inline constexpr int clientWidth = 800;
inline constexpr int clientHeight = 600;
// The triangle's corners, nothing else per vertex: 12 bytes apart, 36 bytes in all.
inline constexpr D3DXVECTOR3 vertices[3] = {{0.0f, 1.0f, 1.0f}, {1.0f, -1.0f, 1.0f},
                                            {-1.0f, -1.0f, 1.0f}};
// The per-frame steps: per frame, not per second, so speed follows the frame rate.
inline constexpr FLOAT rotationStep = 1.57f;  // radians about Z, a little under a quarter turn
inline constexpr FLOAT scalingStep = 0.5f;    // on all three axes
inline constexpr FLOAT translationStep = 0.001f;  // world units along +X

// Multiplies the variant's step onto the world matrix: world = world * step. Still leaves
// it alone. Needs no window or device.
void StepWorldMatrix(DemoVariant variant, D3DXMATRIX* worldMatrix);

// Whether this frame sends world, view and projection to the effect.
bool ShouldSendMatrices(DemoVariant variant, bool matricesSent);

// The shell: window class, window and window procedure.
HRESULT CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Set-up, one frame, and teardown of the device and pipeline.
HRESULT SetupDirect3D();
void DrawFrame();
void ReleaseDirect3D();
