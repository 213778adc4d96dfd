#pragma once
// Expansion of the "Fn::ForEach::" loop entries of the language-extensions transform,
// in place on the template's arena.
//
// Every "Fn::ForEach::<name>" entry of an object is replaced by the entries its loop
// generates; "${id}" and "&{id}" placeholders in keys and strings, and Refs to loop
// identifiers, take the current loop value. Existing nodes are never changed (apart from the
// section slots re-pointed at their expanded content); every created node is appended and
// keeps the path and span of the node it was made from. The work is bounded by a unit budget,
// a budget on produced text and a nesting limit; any problem is an E0001 defect.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::transforms {

// The transform name that switches the expansion on (compared as the whole text).
inline constexpr std::string_view LANGUAGE_EXTENSIONS_TRANSFORM = "AWS::LanguageExtensions";
// Units of work one template may spend: one per node visited inside a loop body and one
// per loop iteration.
inline constexpr std::size_t FOREACH_WORK_LIMIT = 100000;
// Bytes of text (keys, strings, function texts) the expansion may produce.
inline constexpr std::size_t FOREACH_TEXT_LIMIT = std::size_t{64} << 20;
// The deepest nesting, below a section node, the expansion walks.
inline constexpr std::uint32_t FOREACH_MAX_DEPTH = 512;

// Loop identifier to current value, in byte order of the identifiers.
using Bindings = std::map<std::string, std::string, std::less<>>;

struct ExpansionBudget {
  std::size_t remaining = FOREACH_WORK_LIMIT;
  std::size_t limit = FOREACH_WORK_LIMIT;
  bool exhausted = false;
  std::size_t text_remaining = FOREACH_TEXT_LIMIT;

  // Takes one unit; on running out sets `exhausted` and appends the budget defect (once).
  bool charge(std::vector<ParseDefect>& defects, SourceSpan span, std::string_view path);
  // Takes `bytes` of produced text; running out counts as running out of work.
  bool charge_text(std::size_t bytes, std::vector<ParseDefect>& defects, SourceSpan span,
                   std::string_view path);

 private:
  void exhaust(std::vector<ParseDefect>& defects, SourceSpan span, std::string_view path);
};

// The E0001 defect "Error transforming template: <detail>".
ParseDefect transform_error(std::string_view detail, SourceSpan span, std::string_view path);

// Whether the transform list names the language-extensions transform exactly.
bool has_language_extensions(const std::vector<std::string>& transforms);

// Replaces "${id}" by the value and "&{id}" by the value without its non-alphanumeric
// characters, for each binding in identifier order, each applied to the result so far.
// Unbound placeholders stay. A result longer than `max_bytes` is cut off there and
// `overflow` is set (when given).
std::string substitute_string(std::string_view text, const Bindings& bindings,
                              std::size_t max_bytes = FOREACH_TEXT_LIMIT,
                              bool* overflow = nullptr);

// The texts a loop iterates over; reports nothing (an unresolvable collection gives the two
// placeholder values "ForEachValue0" and "ForEachValue1").
std::vector<std::string> resolve_collection(const Arena& arena, NodeId collection,
                                            const Bindings& bindings, NodeId parameters,
                                            NodeId mappings);

// Expands the loops of the Conditions, Mappings, Resources and Outputs sections, in this
// order. When the budget or the nesting limit stops the work, the section being walked and
// all later ones stay as written; earlier ones keep their expansion. Returns the defects.
std::vector<ParseDefect> expand_foreach_sections(TemplateIR& ir);

}  // namespace formwork::template_model::transforms
