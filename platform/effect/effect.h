// The effect objects: an ID3D10Effect over a compiled effect and a device, with its
// techniques, passes and variables.
#pragma once

#include <d3d10.h>

#include "compiler.h"

namespace fx {

// Creates the device objects of a compiled effect (shaders, states, the constant buffer)
// and the effect that owns them, with one reference.
HRESULT CreateEffect(CompiledEffect compiled, ID3D10Device* device, ID3D10Effect** effect);

}  // namespace fx
