#pragma once
// Recursive-descent parser with macro expansion; depth-bounded.
#include <string>
#include <string_view>

#include "formwork/cel/ast.hpp"

namespace formwork::cel {

struct ParseError {
  std::uint32_t offset = 0;
  std::string message;
};

// Parses into `ast`; returns false and fills `error` on the first problem.
bool parse(std::string_view src, bool macros, Ast& ast, ParseError& error);

}  // namespace formwork::cel
