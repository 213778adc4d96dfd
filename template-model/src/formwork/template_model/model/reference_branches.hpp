#pragma once
// A reference written inside a branch of an `Fn::If` is the same reference written directly,
// holding under the branch's scenario. The reference graph records such an edge at a path with
// the branch steps ("Properties.MasterUserPassword.Fn::If.2") and with the enclosing branches
// as its condition context ("C,!D"); a check that matches an edge's path against a property
// path reads it here: the path without the branch steps and the scenario of the branches.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

struct ReferenceBranch {
  // The source path without its "Fn::If.1" / "Fn::If.2" steps.
  std::string path;
  // The conditions of the enclosing branches; empty for a reference outside every Fn::If.
  resolved_value::ConditionScenario scenario;
};

// The branch of a reference made by `logical_id` at `source_path` inside the branches named by
// `condition_context` (outermost first, joined by ","; "!" marks a false branch; empty for
// none). None when the branches cannot all hold, together or with the resource's Condition.
std::optional<ReferenceBranch> reference_branch(const SemanticModel& m, std::string_view logical_id,
                                                std::string_view source_path, std::string_view condition_context);

// The same for one edge of the reference graph whose source is a resource.
std::optional<ReferenceBranch> edge_branch(const SemanticModel& m, const graph::Edge& edge);

// The branches of the resource's Fn::FindInMap uses of `mapping`, in the order written, one per
// set of enclosing branches (uses inside the same branches share it). A use outside every
// Fn::If gives the empty scenario, and then it alone, as it holds wherever the others do; uses
// whose branches cannot hold (together or with the resource's Condition) give none. None when
// the resource records no use of the mapping.
std::vector<ReferenceBranch> mapping_use_branches(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view mapping);

// The branch of anything found at `source_path` of a resource's properties, a path with the
// branch steps of the Fn::If it sits in ("Properties.Name.Fn::If.2.Fn::Sub"): the conditions
// are read from the Fn::If values on the way. None when the branches cannot all hold, together
// or with the resource's Condition.
std::optional<ReferenceBranch> source_path_branch(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view source_path);

// Whether the parameter's Default cannot be its value where the scenario and the Condition of
// `logical_id` hold ("HasImage" of `!If [HasImage, !Ref Image, ...]` with HasImage comparing
// Image with its Default): a reference there never takes the Default, so a check that judges the
// Default judges nothing. False for a parameter without a Default and where the search cannot
// tell.
bool parameter_default_ruled_out(const SemanticModel& m, std::string_view logical_id, std::string_view parameter,
                                 const resolved_value::ConditionScenario& scenario);

// The same for any value of the parameter (its Default, one of its allowed values), given as
// the text a deployment would pass: whether the scenario and the Condition of `logical_id`
// cannot hold with the parameter set to it.
bool parameter_value_ruled_out(const SemanticModel& m, std::string_view logical_id, std::string_view parameter,
                               const std::string& value, const resolved_value::ConditionScenario& scenario);

}  // namespace formwork::template_model::model
