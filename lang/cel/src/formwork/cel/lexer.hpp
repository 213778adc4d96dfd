#pragma once
// Splits an expression into tokens; literals are decoded here.
#include <cstdint>
#include <string>
#include <string_view>

namespace formwork::cel {

enum class Tok : std::uint8_t {
  End, Ident, Int, Uint, Double, String, Bytes, True, False, Null,
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Dot, Comma, Colon, Question,
  Plus, Minus, Star, Slash, Percent, Not, Less, LessEq, Greater, GreaterEq, EqEq, NotEq,
  AndAnd, OrOr, In, Error,
};

struct Token {
  Tok kind = Tok::End;
  std::uint32_t offset = 0;
  std::string text;         // identifier name, decoded string or bytes, error message
  std::uint64_t uint = 0;   // Int and Uint literals (Int is the magnitude)
  double dbl = 0;
  bool quoted_ident = false;  // a `backquoted` field name
  bool reserved = false;      // a reserved word: only a field or method name
};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  Token next();

 private:
  Token number(std::uint32_t start);
  Token quoted(std::uint32_t start, bool raw, bool bytes);
  Token error(std::uint32_t at, std::string msg);
  void skip_space();

  std::string_view src_;
  std::size_t pos_ = 0;
};

}  // namespace formwork::cel
