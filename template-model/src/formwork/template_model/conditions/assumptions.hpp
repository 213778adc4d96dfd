#pragma once
// Assumptions stacked on the way into nested Fn::If branches, as the condition model reads them.
#include <string>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::conditions {

// Adds (name, value) to `scenario`, the assumptions a question will ask about. False, leaving the
// scenario unchanged, when the model knows the condition and the scenario already sets it the
// other way: such assumptions never hold together. A condition the model lacks has no say in any
// answer, so its pair is simply replaced.
inline bool add_assumption(const ConditionModel& model, resolved_value::ConditionScenario& scenario,
                           const std::string& name, bool value) {
  const auto held = scenario.get(name);
  if (held == value) return true;
  if (held.has_value() && model.conditions().contains(name)) return false;
  scenario.set(name, value);
  return true;
}

// The same for each pair of `more`; false when one of them contradicts (the scenario may then
// hold some of the pairs).
inline bool add_assumptions(const ConditionModel& model, resolved_value::ConditionScenario& scenario,
                            const resolved_value::ConditionScenario& more) {
  bool holds = true;
  more.for_each([&](const std::string& name, bool value) {
    if (holds) holds = add_assumption(model, scenario, name, value);
  });
  return holds;
}

}  // namespace formwork::template_model::conditions
