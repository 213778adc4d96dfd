#pragma once
// The span scan of JSON text: one pass over the raw bytes that records the source span of every
// mapping member (its key) and of every string, object and list item of a list, and reports
// repeated keys, which the JSON reader itself merges silently. Columns count bytes.
#include <string_view>

#include "formwork/template_model/parse_defect.hpp"
#include "formwork/template_model/span.hpp"

namespace formwork::template_model::parser {

// Where the scan records its results.
class JsonSpanTarget {
 public:
  virtual ~JsonSpanTarget() = default;
  virtual bool has_span(std::string_view path) const = 0;
  // Records the span for the path, replacing an earlier one.
  virtual void set_span(std::string_view path, SourceSpan span) = 0;
  virtual void add_defect(ParseDefect defect) = 0;
};

// Scans text that the JSON reader has accepted.
void scan_json_spans(std::string_view text, JsonSpanTarget& target);

}  // namespace formwork::template_model::parser
