#pragma once
// Lifecycle attributes (DeletionPolicy, UpdateReplacePolicy, UpdatePolicy, CreationPolicy):
// whether one can be present under some reachable set of conditions, the first literal value
// written where an object belongs, and the attribute's values per condition scenario.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::model {

// One reachable way the attribute gets a value: the conditions of the branches that give it
// (with the assumptions the walk started from), and the message rendering of the value when
// it is a plain one (as `invalid_value` renders it).
struct LifecycleAttributeBranch {
  resolved_value::ConditionScenario scenario;
  std::optional<std::string> plain_value;
  friend bool operator==(const LifecycleAttributeBranch&, const LifecycleAttributeBranch&) = default;
};

struct LifecycleAttributeStatus {
  // Some reachable branch gives the attribute a value.
  bool may_be_present = false;
  // The message rendering of the first plain value met (null, boolean, number, string or
  // list); never a mapping or an intrinsic function.
  std::optional<std::string> invalid_value;
  // Each reachable branch that gives the attribute a value, in written order (true side
  // first), so that a finding about the value holds under the branch that gives it.
  std::vector<LifecycleAttributeBranch> branches;
  friend bool operator==(const LifecycleAttributeStatus&, const LifecycleAttributeStatus&) = default;
};

// Walks an attribute's node and fills `status`. With `follow_branches` the branches of an
// Fn::If naming a condition are walked under the assumption (condition, true/false), an
// AWS::NoValue counts as absent and unreachable branches add nothing; without it the walk
// only notes that the attribute is written and its literal value. A branch whose condition
// the enclosing assumptions set the other way is never taken.
void collect_lifecycle_attribute_status(const Arena& arena, NodeId id,
                                        const conditions::ConditionModel& conditions,
                                        bool follow_branches,
                                        const resolved_value::ConditionScenario& assumptions,
                                        LifecycleAttributeStatus& status);

// The attribute's value scenarios as JSON (marker form), in order, without those whose
// scenario cannot occur and without Reference, Dynamic and TypedDynamic values.
std::vector<std::pair<Json, resolved_value::ConditionScenario>> lifecycle_scenario_filter(
    std::vector<resolved_value::ValueScenario> scenarios, const conditions::ConditionModel& conditions);

// The scenario itself: satisfiability questions take scenarios. Kept for callers that still
// spell the conversion; new code passes the scenario.
resolved_value::ConditionScenario scenario_assignment(const resolved_value::ConditionScenario& scenario);

}  // namespace formwork::template_model::model
