#pragma once
// What a compiled expression holds.
#include "formwork/cel/ast.hpp"
#include "formwork/cel/cel.hpp"

namespace formwork::cel {

struct Program::Impl {
  Ast ast;
  std::string container;
  std::vector<std::string> functions;
  std::vector<std::uint32_t> line_starts;  // offsets where each line begins
  void position(std::uint32_t offset, std::uint32_t& line, std::uint32_t& column) const;
};

}  // namespace formwork::cel
