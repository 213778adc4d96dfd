#pragma once
// Fn::If branches no deployment can take: a branch whose condition cannot take the branch's
// value together with the conditions that lead to it (the resource's or output's Condition and
// the Fn::If choices around it), or cannot take it at all. The walk reads the value as the
// template writes it, so every path it reports is one the template has and every Fn::If is
// judged once, whatever functions (Fn::Join, Fn::Sub, ...) hold it. A branch no deployment
// takes is reported at its own Fn::If, naming that Fn::If's condition; nothing inside it is
// judged. Condition questions go to the model's condition search within its budgets; an
// undecided assignment counts as satisfiable, so an exhausted budget reports no branch.
#include <functional>
#include <string_view>

#include "formwork/common/json_fwd.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::unreachable_branches {

// Receives the path of an unreachable branch (ending ".Fn::If.1" or ".Fn::If.2") and its
// message; returns false to end the walk.
using Visit = std::function<bool(std::string_view path, std::string_view message)>;

// Visits every unreachable branch inside `value`, a value as the template writes it (every
// intrinsic function a one-key object in its long form), found at `path` and reached under
// `assignment`, in walk order: an object's members and a list's items in order, a true branch
// and all it holds before the false branch. Iterative: nesting costs heap, not stack. Returns
// false when `visit` ended the walk.
bool walk(const model::SemanticModel& m, const Json& value, std::string_view path,
          const resolved_value::ConditionScenario& assignment, const Visit& visit);

// The walk over each property of resource `logical_id` ("Properties.<name>"; "Properties"
// itself when an Fn::If chooses the whole of it), then over its Metadata, UpdatePolicy,
// DeletionPolicy and UpdateReplacePolicy (each at its own name), under the resource's
// Condition; nothing for an unknown resource, or one whose Condition can never hold (it is
// never created).
bool walk_resource(const model::SemanticModel& m, std::string_view logical_id, const Visit& visit);

// The walk over the Value of output `name` ("Outputs/<name>/Value") under the output's
// Condition; nothing for an unknown output or one without a value.
bool walk_output(const model::SemanticModel& m, std::string_view name, const Visit& visit);

}  // namespace formwork::template_model::unreachable_branches
