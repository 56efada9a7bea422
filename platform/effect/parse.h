// The parser: tokens to a syntax tree. Throws CompileError at the first syntax error.
#pragma once

#include <vector>

#include "ast.h"
#include "tokenize.h"

namespace fx {

Module Parse(const std::vector<Token>& tokens);

}  // namespace fx
