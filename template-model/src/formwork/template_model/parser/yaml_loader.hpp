#pragma once
// The YAML path of the template parser: drives the event parser, builds the YAML source tree
// with short-form tags mapped to intrinsic-function keys, aliases expanded (within fixed bounds)
// and merge keys resolved, and records the start position of every template path.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/parser/path_table.hpp"
#include "formwork/template_model/parser/source_value.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model::parser {

// Bounds on hostile input.
inline constexpr std::size_t YAML_MAX_NESTING = 512;          // open collections, aliases included
inline constexpr std::uint64_t YAML_MAX_ALIAS_NODES = 1'000'000;  // nodes created by alias copies
inline constexpr std::uint64_t YAML_ALIAS_EVENT_FACTOR = 10;  // ... and at most 10x the text's events
inline constexpr std::uint64_t YAML_MAX_ALIAS_TEXT = 64ull << 20;  // text bytes created by copies

// The short-form tag table: "Ref" -> "Ref", "GetAtt" -> "Fn::GetAtt", ...; any other suffix
// maps to "Fn::" followed by the suffix.
std::string cfn_tag_key(std::string_view suffix);
// True when the suffix is one of the 28 rows of the table.
bool is_known_tag(std::string_view suffix);

// Where the text of one path's value starts, and the width of its last component on that
// line: a span in 16 bytes, held for every value until the IR is built beside it.
struct YamlSpanStart {
  PathId path = ROOT_PATH;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t width = 0;

  SourceSpan span() const { return SourceSpan{line, column, line, column + width}; }
};

// The loaded YAML document before it is built into the IR.
struct LoadedYaml {
  YamlValue root;                   // a Mapping with every merge key resolved
  std::vector<ParseDefect> defects;  // loading defects, then one W1100 per merge key
  // Source spans by path (ids of the path table given to `load_yaml`), in recording order.
  std::vector<YamlSpanStart> spans;
  // The number of values in `root`, itself included (an upper bound on the IR nodes it makes).
  std::size_t value_count = 0;
  // Whether findings were dropped past the bound on the findings of one rule.
  bool finding_bound_reached = false;
};

// Reads YAML text into its source tree; paths are interned in `paths`.
Result<LoadedYaml, ParseError> load_yaml(std::string_view text,
                                         const std::shared_ptr<PathTable>& paths);

// The YAML path of the parser: load, build the IR, split the sections and store the spans.
Result<TemplateIR, ParseError> parse_yaml(std::string_view text);

}  // namespace formwork::template_model::parser
