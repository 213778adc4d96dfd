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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::model {

class SemanticModel;

// A whole Properties whose Fn::If levels and branches number more than this is left as written
// (one "Fn::If" entry that the checks read through the whole-Properties readers): each property
// is read once per branch.
inline constexpr std::size_t MAX_DISTRIBUTED_BRANCHES = budget::LISTED_ALTERNATIVES_LIMIT;

// The properties any branch of `whole` writes, in the order first met (true branch first), each
// as an Fn::If over the branches; none when a branch is not an object, AWS::NoValue or another
// such Fn::If, or past MAX_DISTRIBUTED_BRANCHES. A property two branches write alike (read in
// the authored Fn::If node `authored` of `arena`) is not split there: it holds in both.
std::optional<std::vector<std::pair<std::string, resolver::ResolvedValuePtr>>> distribute_properties(
    const resolver::ResolvedValuePtr& whole, const Arena* arena, NodeId authored);

struct ResolvedResource;

// An authored path inside a resource's Properties chosen whole ("Properties.Fn::If.1.B.C") in
// the property-by-property form ("Properties.B.Fn::If.1.C"), with the conditions whose steps it
// no longer takes (a level whose branches write the property alike). A path that ends at a
// branch (the whole Properties, or one branch of it) names every property: one path each then.
// Any other path is given back unchanged.
struct PropertyFormPath {
  std::string path;
  std::vector<std::string> dropped;
};
std::vector<PropertyFormPath> property_form_paths(const ResolvedResource& resource, std::string_view authored);

// The same for one path of `logical_id`; a path that names no single property stays unchanged.
std::string property_form_path(const SemanticModel& model, std::string_view logical_id, std::string_view authored);

// A path in the property-by-property form written back as authored; a property the branches
// write alike is read where the true branch writes it. Unchanged when the resource's Properties
// is not chosen whole, or the path names no branch where the property's branches differ.
// `decided` tells the side of a condition the finding at the path holds under, if it does: a
// path that names no branch of a level where the branches differ takes that side.
std::string authored_property_path(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                                   const std::function<std::optional<bool>(std::string_view)>& decided = {});

// The template node written at a resource's path, in either form.
const NodeId* value_node_at(const SemanticModel& model, std::string_view logical_id, std::string_view path);

}  // namespace formwork::template_model::model
