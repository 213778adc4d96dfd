#pragma once
// Small checks and collectors the model build runs over the parsed template. Each is a
// plain function of its arguments.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::model {

// F6101 for an output value that can never be a string: a non-empty list or mapping, or
// Fn::Split, Fn::Cidr or Fn::GetAZs; both branches of an Fn::If are checked in turn, at the
// path extended by "/Fn::If/1" and "/Fn::If/2". Iterative. With `computed_references` (the
// language-extensions transform), a one-member Ref or Fn::GetAtt object is a reference whose
// arguments are intrinsic functions, not a mapping.
void check_output_value_node(const Arena& arena, NodeId node, std::string_view output_name,
                             std::string_view path, std::vector<ParseDefect>& defects,
                             bool computed_references = false);

// Adds to `found` every name of `names` that a Ref inside the subtree targets. Lists and
// mappings are descended, and the variable values of an Fn::Sub; no other function is.
// Iterative.
void collect_refs_in_subtree(const Arena& arena, NodeId node, const std::set<std::string, std::less<>>& names,
                             std::set<std::string>& found);

// Whether the resource definition is a mapping whose first "Condition" member is not a
// string node (an id outside the arena counts as not a string).
bool invalid_resource_condition_ref(const Arena& arena, NodeId definition);

// (start line, start column) of the span recorded for "Resources/<id>", or the largest
// values when there is none, so that such resources sort last.
std::pair<std::uint32_t, std::uint32_t> resource_position_key(const SpanMap& spans, std::string_view logical_id);

}  // namespace formwork::template_model::model
