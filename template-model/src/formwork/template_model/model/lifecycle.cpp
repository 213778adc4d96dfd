/*
 * Walks the node of a lifecycle attribute and records in a status the branches that can give it a
 * value, asking the condition model first whether the assumptions of a branch can hold together. A
 * value that is found goes through `note_present`, which raises the flag and appends the branch in
 * one step, so on a status that started empty the two agree. The status is added to and not
 * cleared, so several walks can share one. A separate filter puts the same reachability question
 * to value scenarios that are already resolved and turns the ones it keeps into JSON.
 */
#include "formwork/template_model/model/lifecycle.hpp"

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/assumptions.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::model {
namespace {

// Looks at the node's own kind alone: a list is plain even when its items hold functions, while
// objects and intrinsics fall to the default.
bool is_plain_value(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null:
    case Node::Kind::Bool:
    case Node::Kind::Int:
    case Node::Kind::Float:
    case Node::Kind::String:
    case Node::Kind::Array: return true;
    default: return false;
  }
}

// Notes a branch that gives the attribute a value, under the assumptions in force.
void note_present(const resolved_value::ConditionScenario& assumptions, std::optional<std::string> plain_value,
                  LifecycleAttributeStatus& status) {
  status.may_be_present = true;
  LifecycleAttributeBranch branch;
  branch.scenario = assumptions;
  branch.plain_value = std::move(plain_value);
  status.branches.push_back(std::move(branch));
}

void note_plain_value(const Arena& arena, NodeId id, const resolved_value::ConditionScenario& assumptions,
                      LifecycleAttributeStatus& status) {
  std::string rendered = message::render_value(resolver::node_to_json(arena, id));
  // The first plain value met stays. The text is copied here because the next line moves it into
  // the branch.
  if (!status.invalid_value) status.invalid_value = rendered;
  note_present(assumptions, std::move(rendered), status);
}

// An answer other than Unsatisfiable keeps the branch, so a question the model cannot settle never
// hides a value. Empty assumptions skip the question.
bool reachable(const conditions::ConditionModel& conditions, const resolved_value::ConditionScenario& assumptions) {
  return assumptions.empty() ||
         conditions.satisfiability_with_param_overrides(assumptions, conditions::ParamOverrides{}) !=
             conditions::SatisfiabilityResult::Unsatisfiable;
}

}  // namespace

resolved_value::ConditionScenario scenario_assignment(const resolved_value::ConditionScenario& scenario) {
  return scenario;
}

void collect_lifecycle_attribute_status(const Arena& arena, NodeId id,
                                        const conditions::ConditionModel& conditions,
                                        bool follow_branches,
                                        const resolved_value::ConditionScenario& assumptions,
                                        LifecycleAttributeStatus& status) {
  // Here an Fn::If is not opened, so it counts as present without a plain value, and so does a Ref
  // to AWS::NoValue.
  if (!follow_branches) {
    if (!reachable(conditions, assumptions)) return;
    const Node& n = arena.node(id);
    if (is_plain_value(n)) {
      note_plain_value(arena, id, assumptions, status);
    } else {
      note_present(assumptions, std::nullopt, status);
    }
    return;
  }
  // Fn::If chains nest as deep as the template; an explicit stack of steps keeps the call
  // stack flat. Each step carries the assumptions its branch is walked under (a scenario
  // shares its pairs with the one it extends).
  struct Step {
    NodeId id;
    resolved_value::ConditionScenario assumptions;
  };
  std::vector<Step> steps{Step{id, assumptions}};
  while (!steps.empty()) {
    // Taken out by value, since the pushes below may move the vector's storage while the step is
    // still being read.
    const Step s = std::move(steps.back());
    steps.pop_back();
    if (!reachable(conditions, s.assumptions)) continue;
    const Node& n = arena.node(s.id);
    if (is_plain_value(n)) {
      note_plain_value(arena, s.id, s.assumptions, status);
    } else if (n.as_object() != nullptr) {
      note_present(s.assumptions, std::nullopt, status);
    } else if (const IntrinsicFn* fn = n.as_intrinsic()) {
      if (const auto* r = fn->get_if<IntrinsicFn::Ref>()) {
        if (r->target != "AWS::NoValue") note_present(s.assumptions, std::nullopt, status);
      } else if (const auto* f = fn->get_if<IntrinsicFn::If>()) {
        // The true branch is walked first. A branch whose condition the assumptions already
        // set the other way cannot hold and adds nothing.
        for (const bool truth : {false, true}) {
          // The false side is pushed first because the stack gives back the last step pushed,
          // which puts the true side first in `branches`.
          resolved_value::ConditionScenario inside = s.assumptions;
          if (!conditions::add_assumption(conditions, inside, f->condition, truth)) continue;
          steps.push_back(Step{truth ? f->if_true : f->if_false, std::move(inside)});
        }
      } else {
        note_present(s.assumptions, std::nullopt, status);
      }
    }
  }
}

std::vector<std::pair<Json, resolved_value::ConditionScenario>> lifecycle_scenario_filter(
    std::vector<resolved_value::ValueScenario> scenarios, const conditions::ConditionModel& conditions) {
  std::vector<std::pair<Json, resolved_value::ConditionScenario>> out;
  for (auto& vs : scenarios) {
    if (!vs.scenario.empty() &&
        conditions.satisfiability_with_param_overrides(vs.scenario, conditions::ParamOverrides{}) ==
            conditions::SatisfiabilityResult::Unsatisfiable)
      continue;
    // The value is followed without a null test, so each scenario passed in must carry one.
    const auto kind = vs.value->kind();
    if (kind == resolver::ValueKind::Reference || kind == resolver::ValueKind::Dynamic ||
        kind == resolver::ValueKind::TypedDynamic)
      continue;
    out.emplace_back(serialization::resolved_value_to_json(*vs.value), std::move(vs.scenario));
  }
  return out;
}

}  // namespace formwork::template_model::model
