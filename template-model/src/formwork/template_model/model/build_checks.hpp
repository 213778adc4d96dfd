#pragma once
// Small checks and collectors the model build runs over the parsed template: output values
// that can never be strings, parameters referenced from parameter definitions, resources
// whose Condition is not a plain name, the key that orders resources by position, and the
// test for a SAM transform error message. Plain functions of their arguments.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/template_model/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::model {

using NameSet = std::set<std::string, std::less<>>;

// Appends an "F6101" defect for every value under an output's Value that can never be a
// string: a non-empty list or mapping, Fn::Split, Fn::Cidr or Fn::GetAZs; both branches of
// an Fn::If are checked, at `path` + "/Fn::If/1" and "/Fn::If/2".
void check_output_value_node(const Arena& arena, NodeId id, std::string_view output_name,
                             std::string_view path, std::vector<ParseDefect>& defects);

// Adds to `found` the target of every Ref in `names`, descending lists, mapping values and
// the variable values of Fn::Sub; no other intrinsic function is entered.
void collect_refs_in_subtree(const Arena& arena, NodeId id, const NameSet& names, NameSet& found);

// True when the resource body is a mapping whose first "Condition" member is not a string.
bool invalid_resource_condition_ref(const Arena& arena, NodeId body);

// (start line, start column) of the span recorded for "Resources/<id>", or both at the
// largest value when there is none: resources sort in text order, unplaced ones last.
std::pair<std::uint32_t, std::uint32_t> resource_position_key(const SpanMap& spans,
                                                              std::string_view logical_id);

}  // namespace formwork::template_model::model

namespace formwork::template_model::consts {

inline constexpr std::string_view SAM_TRANSFORM_ERROR_PREFIX = "Error transforming template:";

// True when the message begins with "Error transforming template:".
bool is_sam_transform_error_message(std::string_view message) noexcept;

}  // namespace formwork::template_model::consts
