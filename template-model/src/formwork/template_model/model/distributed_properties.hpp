#pragma once
// A whole Properties chosen by Fn::If, read property by property. The resource record keeps
// each property any branch writes as its own Fn::If over the branches (AWS::NoValue where a
// branch does not write it), so every check reads such a resource as it reads one whose
// properties are chosen one at a time:
//
//   Properties: !If [C, {A: 1, B: 2}, {A: 3}]   is read as   A: !If [C, 1, 3]
//                                                              B: !If [C, 2, !Ref AWS::NoValue]
//
// Paths inside such a resource take that form ("Properties.B.Fn::If.1"); the paths recorded
// while the template is resolved are rewritten to it, and a finding's path is written back in
// the authored form ("Properties.Fn::If.1.B") when the report is made.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::model {

class SemanticModel;

// More Fn::If levels than this in a whole Properties, or more branch values in all, leave it as
// written (one "Fn::If" entry that the checks read through the whole-Properties readers).
inline constexpr std::size_t MAX_DISTRIBUTED_BRANCHES = 1024;

// The properties any branch of `whole` writes, in the order first met (true branch first), each
// as an Fn::If over the branches; none when a branch is not an object, AWS::NoValue or another
// such Fn::If, or past MAX_DISTRIBUTED_BRANCHES.
std::optional<std::vector<std::pair<std::string, resolver::ResolvedValuePtr>>> distribute_properties(
    const resolver::ResolvedValuePtr& whole);

// An authored path inside the resource's Properties ("Properties.Fn::If.1.B.C") in the
// property-by-property form ("Properties.B.Fn::If.1.C"). A path that ends at a branch (the
// whole Properties, or one branch of it) names every property: one path per property then.
// Any other path is given back unchanged.
std::vector<std::string> distributed_paths(const resolver::ResolvedValuePtr& whole,
                                           const std::vector<std::string>& names, std::string_view authored);

// The same for one path of `logical_id`; a path that names no single property stays unchanged.
std::string property_form_path(const SemanticModel& model, std::string_view logical_id, std::string_view authored);

// A path in the property-by-property form written back as authored; unchanged when the
// resource's Properties is not chosen whole or the path does not go through a branch of it.
std::string authored_property_path(const SemanticModel& model, std::string_view logical_id, std::string_view path);

// The template node written at a resource's path, in either form.
const NodeId* value_node_at(const SemanticModel& model, std::string_view logical_id, std::string_view path);

}  // namespace formwork::template_model::model
