#pragma once
// The span scan of JSON text: one pass over the raw bytes that records the source span of every
// mapping member (its key) and of every string, object and list item of a list, and reports
// repeated keys, which the JSON reader itself merges silently. Columns count bytes.
#include <string_view>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model::parser {

// Scans text that the JSON reader has accepted, recording spans in `spans` (whose path table
// interns the paths) and appending duplicate-key defects to `defects`. Returns whether
// duplicate-key findings were dropped past the bound on the findings of one rule.
bool scan_json_spans(std::string_view text, SpanMap& spans, std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::parser
