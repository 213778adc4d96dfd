#pragma once
// The single entry from template text to the intermediate form: text whose first non-blank
// byte is "{" is read as JSON, everything else as YAML.
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::parser {

// Parses JSON or YAML template text into a `TemplateIR`, or fails with a `ParseError` when the
// text cannot be read at all. Problems in a readable template become defects of the IR.
Result<TemplateIR, ParseError> parse(std::string_view text);

// The JSON path alone (the text must begin, after blanks, with "{" to be a template).
Result<TemplateIR, ParseError> parse_json(std::string_view text);

}  // namespace formwork::template_model::parser
