// Code generation: a checked entry function (with every function it calls inlined) to a
// program for the shader machine, with its input and output signatures.
#pragma once

#include <memory>

#include "ast.h"
#include "machine.h"

namespace fx {

// Throws CompileError (a missing semantic, discard in a vertex shader, a program too long).
std::shared_ptr<ShaderProgram> GenerateProgram(const Module& module, const Function& entry,
                                               sw::ShaderStage stage, uint32_t constantBytes);

}  // namespace fx
