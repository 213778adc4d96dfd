#pragma once
// One alternative of a resolved value with the scenario under which it holds, and whether
// a value can split into alternatives at all.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolved_value {

using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

// One alternative of a value and the scenario under which it holds.
struct ValueScenario {
  ResolvedValuePtr value;
  ConditionScenario scenario;
};

// Whether the value can split into alternatives: a Conditional or Enum anywhere within its
// List items and Map entry values.
bool contains_scenario_branching(const ResolvedValue& value);

}  // namespace formwork::template_model::resolved_value
