#pragma once
// Native resource rules: Fargate CPU and memory sizes of ECS task definitions, overlapping
// subnet blocks, attributes a module resource may not carry, the properties a Lambda
// function deployed from a .zip package needs, and the name of a FIFO queue.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::cel_engine::rules::resources {

using template_model::resolved_value::ConditionScenario;

// Scenario merges one task definition's size search may try before it gives up (and records
// the schemaScenarioMergeAttempts budget).
inline constexpr std::size_t FARGATE_MERGE_ATTEMPT_LIMIT = template_model::budget::SCHEMA_SCENARIO_MERGE_ATTEMPTS_LIMIT;
// (CPU text, memory text) pairs whose size the search may ask about; past it the search gives
// up the same way (values with hundreds of distinct texts each would otherwise multiply).
inline constexpr std::size_t FARGATE_SIZE_QUESTION_LIMIT = 65'536;

// The work one size search did.
struct FargateSearchWork {
  std::size_t merges = 0;          // scenario merges tried
  std::size_t size_questions = 0;  // (CPU, memory) pairs asked about
};

// Never fails; findings in the order the checks produce them.
std::vector<diagnostics::Diagnostic> eval_resources(const EvalContext& ctx);

// The Fargate scenarios of a task definition and their merging are the resource-rule pass's.
using resources_extra::fargate_condition_scenarios;
using resources_extra::merge_reachable_scenario_conditions;

// The (CPU text, memory text) pairs, rendered as the template wrote them, that some reachable
// Fargate scenario of the task definition gives and Fargate does not offer, each with the first
// (CPU, memory) values that render so and the scenarios that ask for it. `work`, when given, receives what the search did.
// The first (CPU, memory) values that render as a pair, and every scenario (with Fargate) that
// asks for the pair.
struct FargateSizePair {
  Json cpu;
  Json memory;
  std::vector<ConditionScenario> scenarios;
};
using FargateSizes = std::map<std::pair<std::string, std::string>, FargateSizePair>;
FargateSizes unsupported_fargate_sizes(const Model& model, std::string_view logical_id,
                                       FargateSearchWork* work = nullptr);

}  // namespace formwork::cel_engine::rules::resources
