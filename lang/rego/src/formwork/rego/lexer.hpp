#pragma once
// Splits module text into tokens; keeps whether a line break came before each token, since
// a line break ends a body literal.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/ast.hpp"

namespace formwork::rego::lex {

enum class Tok {
  End, Ident, Number, String,
  LBrace, RBrace, LBrack, RBrack, LParen, RParen,
  Dot, Comma, Semi, Colon, Assign, Unify, Eq, Neq, Lt, Lte, Gt, Gte,
  Plus, Minus, Star, Slash, Percent, Bar, Amp, Error,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, number text, decoded string, or the error text
  ast::Loc loc;
  bool newline_before = false;
};

// Tokens up to and including End, or up to the first Error token.
std::vector<Token> tokenize(std::string_view src);
const char* tok_name(Tok t);

}  // namespace formwork::rego::lex
