// One frame: advance the world transform, clear, hand the matrices to the effect when the
// variant says so, draw the triangle once per pass, and show the result.
#include <d3d10.h>
#include <d3dx10.h>

#include "demo.h"

namespace {

// World, view and projection go to the effect's three matrix variables, in that order.
void SendMatrices() {
  demo.worldVariable->SetMatrix((float*)&demo.worldMatrix);
  demo.viewVariable->SetMatrix((float*)&demo.viewMatrix);
  demo.projectionVariable->SetMatrix((float*)&demo.projectionMatrix);
}

// Each pass of the technique sets its shaders and states, then draws the three vertices.
void DrawTrianglePasses() {
  D3D10_TECHNIQUE_DESC technique;
  demo.triangleTechnique->GetDesc(&technique);
  for (UINT p = 0; p < technique.Passes; ++p) {
    demo.triangleTechnique->GetPassByIndex(p)->Apply(0);
    demo.device->Draw(3, 0);
  }
}

}  // namespace

void DrawFrame() {
  // The step comes first, so the very first frame already shows it.
  StepWorldMatrix(demoVariant, &demo.worldMatrix);

  const FLOAT ClearBufferColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // opaque white
  demo.device->ClearRenderTargetView(demo.renderTarget, ClearBufferColour);

  if (ShouldSendMatrices(demoVariant, demo.matricesSent)) SendMatrices();
  DrawTrianglePasses();

  // Sync interval 0: show the frame now rather than at the next vertical refresh.
  demo.dxgiSwapChain->Present(0, 0);

  // Scale keeps the first frame's matrices in the effect from here on.
  if (variantTable[demoVariant].upload == UploadFirstFrameOnly) demo.matricesSent = true;
}
