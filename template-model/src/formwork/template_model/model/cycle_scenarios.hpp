#pragma once
// Under which conditions a reference cycle holds: a circle exists only where every resource on
// it is created and every reference that closes it is made, so a reference written inside a
// branch of an Fn::If holds the circle to that branch's scenario.
#include <string>
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

// One reference cycle defect (its resource and message, as the model's defects hold it) and
// the scenarios under which its chain holds: none when it can never hold, one empty scenario
// when it always does.
struct CycleScenarios {
  std::string resource;
  std::string message;
  std::vector<resolved_value::ConditionScenario> scenarios;
};

// At most this many scenarios per cycle; past it the cycle is taken to hold always.
inline constexpr std::size_t CYCLE_SCENARIO_LIMIT = budget::LISTED_ALTERNATIVES_LIMIT;

// The scenarios of every reference cycle defect of a model with conditions; empty for a model
// without any.
std::vector<CycleScenarios> cycle_scenarios(const SemanticModel& m);

}  // namespace formwork::template_model::model
