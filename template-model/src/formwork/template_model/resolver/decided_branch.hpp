#pragma once
// The branch a scenario decides: each Conditional at the top of a value whose condition the
// scenario sets becomes that branch, and the first one it leaves open is kept as it is, so a
// reader never takes a side the scenario does not choose.
#include <optional>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolver {

inline const ResolvedValue* decided_branch(const ResolvedValue* value,
                                           const resolved_value::ConditionScenario& scenario) {
  while (const auto* c = value->as<Conditional>()) {
    const std::optional<bool> side = scenario.get(c->condition);
    if (!side) break;
    value = *side ? c->if_true.get() : c->if_false.get();
  }
  return value;
}

}  // namespace formwork::template_model::resolver
