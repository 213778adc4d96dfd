#pragma once
// Tokens of a Guard rule file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/guard/guard.hpp"

namespace formwork::guard {

enum class Tok : uint8_t {
  Ident,      // names, keywords and type names (AWS::S3::Bucket)
  Variable,   // %name (text without the %)
  String,     // quoted (text unescaped)
  Int,
  Float,
  Regex,      // /.../ (text is the pattern)
  Message,    // << ... >> (text as written)
  LBrace, RBrace, LBracket, RBracket, LParen, RParen,
  Comma, Dot, Colon, Star, Pipe,
  Assign,     // = or :=
  Eq, Ne, Lt, Gt, Le, Ge,
  Bang,       // !
  OrBar,      // |OR|
  End,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  int64_t int_value = 0;
  double float_value = 0;
  uint32_t begin = 0;  // byte offsets in the source
  uint32_t end = 0;
  Position pos;
};

// Splits the whole source into tokens, or reports the first lexical error with its position.
Result<std::vector<Token>> lex(std::string_view source);

// Line and column of a byte offset.
Position position_of(std::string_view source, uint32_t offset);

}  // namespace formwork::guard
