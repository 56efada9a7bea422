// The D3DX10 utility library: math, and effects compiled from source files.
#pragma once

#include "d3d10.h"
#include "d3dx10math.h"
#include "d3dx10async.h"
