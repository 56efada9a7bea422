// The checker: resolves names, gives every expression its type, inserts implicit conversions
// (HLSL rules), folds constants, lays out the constant buffer and rejects recursion.
// Throws CompileError at the first error.
#pragma once

#include <vector>

#include "ast.h"

namespace fx {

void Check(Module& module);

// Folds a checked expression to constant slot values; false when it is not constant. Throws
// CompileError on integer division by zero.
bool EvaluateConstant(const Expr& e, std::vector<uint32_t>* out);

}  // namespace fx
