#pragma once
// Rego v1 modules, queries and terms from text. Refuses v0 rule syntax and the other forms
// outside the supported language with an "unsupported" error that names the feature.
#include <string>
#include <string_view>

#include "formwork/rego/ast.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego::parse {

Result<std::shared_ptr<ast::Module>> module(const std::string& name, std::string_view text);
Result<std::shared_ptr<ast::Body>> query(std::string_view text);
Result<std::shared_ptr<ast::Term>> term(std::string_view text);

// Names that are keywords of the language and never variables.
bool is_keyword(std::string_view s);

}  // namespace formwork::rego::parse
