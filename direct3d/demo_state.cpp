// The demo state and the variant table: the data the shell, set-up and frame share, and the
// one rule that differs between the four deliverables, the world update of a frame.
#include "demo.h"

// Zero-filled at start: no window, no references, matricesSent false.
DemoState demo;

const VariantDescription variantTable[4] = {
    /* Still     */ {"Rendering a triangle without any transformations", false, UploadNever},
    /* Rotate    */ {"Rendering a triangle rotated", true, UploadEveryFrame},
    /* Scale     */ {"Rendering a triangle scaled", true, UploadFirstFrameOnly},
    /* Translate */ {"Rendering a triangle translated", true, UploadEveryFrame},
};

static_assert(sizeof vertices == 36, "three positions of three floats");

void StepWorldMatrix(DemoVariant variant, D3DXMATRIX* worldMatrix) {
  // The step is built fresh each frame and multiplied on after the world so far: the product
  // accumulates, so after n frames it is n steps, up to float rounding.
  switch (variant) {
    case Still:
      return;
    case Rotate: {
      D3DXMATRIX rotationMatrix;
      D3DXMatrixRotationZ(&rotationMatrix, rotationStep);
      D3DXMatrixMultiply(worldMatrix, worldMatrix, &rotationMatrix);
      return;
    }
    case Scale: {
      D3DXMATRIX scalingMatrix;
      D3DXMatrixScaling(&scalingMatrix, scalingStep, scalingStep, scalingStep);
      D3DXMatrixMultiply(worldMatrix, worldMatrix, &scalingMatrix);
      return;
    }
    case Translate: {
      D3DXMATRIX translationMatrix;
      D3DXMatrixTranslation(&translationMatrix, translationStep, 0.0f, 0.0f);
      D3DXMatrixMultiply(worldMatrix, worldMatrix, &translationMatrix);
      return;
    }
  }
}

bool ShouldSendMatrices(DemoVariant variant, bool matricesSent) {
  // Scale keeps the first frame's matrices in the effect for the whole run.
  switch (variantTable[variant].upload) {
    case UploadNever:
      return false;
    case UploadEveryFrame:
      return true;
    case UploadFirstFrameOnly:
      return !matricesSent;
  }
  return false;
}
