// The lexer and the preprocessor: source text to a flat token list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace fx {

enum class TokenKind : uint8_t { Ident, Int, Float, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;      // spelling; for String the contents without quotes
  Loc loc;
  bool lineStart = false;  // first token on its line (preprocessor directives)
  bool spaceBefore = false;
  uint64_t intValue = 0;
  bool isUnsigned = false;  // an integer literal with a u suffix
  double floatValue = 0;

  bool Is(std::string_view s) const {
    return (kind == TokenKind::Punct || kind == TokenKind::Ident) && text == s;
  }
};

// How a token reads in a message: 'foo', '}', end of file.
std::string Describe(const Token& token);

// Splits source into tokens, ending with one End token. Throws CompileError.
std::vector<Token> Tokenize(std::string_view source);

// Runs the preprocessor lines (#define, #undef, #pragma; #include and conditionals are
// errors) and expands object-like macros. Throws CompileError.
// defines are (name, text) pairs that act as #define lines before the first line.
using Defines = std::vector<std::pair<std::string, std::string>>;
std::vector<Token> Preprocess(std::vector<Token> tokens, const Defines& defines = {});

}  // namespace fx
