/*
 * Ties each budget kind to its report identifier and size, and keeps the set of kinds that ran
 * out. The kind's numeric value is the key throughout: it picks the table row and the bit in the
 * tracker's mask. Recording changes the mask and the resource list under one mutex, and the
 * readers take the same mutex and return copies, so a caller holds a snapshot that later records
 * do not alter.
 */
#include "formwork/template_model/model/budget.hpp"

#include <algorithm>

#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::budget {

namespace {

struct KindInfo {
  std::string_view id;
  std::uint64_t limit;
};

// Rows are picked by the kind's numeric value, so they must stand in enum order. A swapped pair
// would still compile and report one kind under the other's identifier and limit; a missing row
// would leave the last one zero-filled.
constexpr KindInfo KIND_INFO[BUDGET_KIND_COUNT] = {
    {"resolverDepth", resolver::MAX_DEPTH},
    {"enumExpansion", resolver::MAX_ENUM_COMBINATIONS},
    {"scenarioCombinationsPerValue", model::DEFAULT_SCENARIO_LIMIT},
    {"scenarioCombinationsTotal", model::SCENARIO_TOTAL_CAP},
    {"conditionParameterCombinations", conditions::MAX_PARAMETER_COMBINATIONS},
    {"conditionSatIterationsPerQuery", conditions::MAX_QUERY_STEPS},
    {"conditionSatIterationsTotal", conditions::MAX_TOTAL_SAT_WORK},
    {"schemaScenarioAssignments", SCHEMA_SCENARIO_ASSIGNMENTS_LIMIT},
    {"schemaScenarioMergeAttempts", SCHEMA_SCENARIO_MERGE_ATTEMPTS_LIMIT},
    {"schemaMatchDepth", SCHEMA_MATCH_DEPTH_LIMIT},
    {"requiredPropertyCombinations", REQUIRED_PROPERTY_COMBINATIONS_LIMIT},
    {"expressionFingerprintDepth", value_identity::MAX_IDENTITY_DEPTH},
    {"findingsPerRule", parser::MAX_FINDINGS_PER_RULE},
    {"schemaCompositionBranches", SCHEMA_COMPOSITION_BRANCHES_LIMIT},
    {"policyEvaluationSteps", POLICY_EVALUATION_STEPS_LIMIT},
    {"findingTextPerRule", diagnostics::kMaxFindingTextPerRule},
    {"resolvedTextTotal", resolver::MAX_TOTAL_RESOLVED_TEXT_BYTES},
    {"scenarioJoinNodes", resolved_value::MAX_JOIN_DIAGRAM_NODES},
    {"findingsPerValidation", parser::MAX_FINDINGS_PER_VALIDATION},
    {"scenarioCoverPairs", SCENARIO_COVER_PAIRS_LIMIT},
};

// Folds a value outside the enum, such as 20, into BUDGET_KIND_COUNT, so callers need one
// comparison before they index or shift.
std::size_t index_of(BudgetKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < BUDGET_KIND_COUNT ? i : BUDGET_KIND_COUNT;
}

}  // namespace

std::string_view budget_kind_id(BudgetKind kind) noexcept {
  const auto i = index_of(kind);
  return i < BUDGET_KIND_COUNT ? KIND_INFO[i].id : std::string_view("unknown");
}

std::uint64_t budget_kind_limit(BudgetKind kind) noexcept {
  const auto i = index_of(kind);
  return i < BUDGET_KIND_COUNT ? KIND_INFO[i].limit : 0;
}

void BudgetTracker::record(BudgetKind kind) const {
  const auto i = index_of(kind);
  if (i >= BUDGET_KIND_COUNT) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Kind 4 sets bit 4, which adds 16 to the mask. The 32-bit mask bounds the number of kinds at
  // 32.
  bits_ = static_cast<std::uint32_t>(bits_ | (std::uint32_t{1} << i));
}

void BudgetTracker::record(BudgetKind kind, std::string_view logical_id) const {
  const auto i = index_of(kind);
  if (i >= BUDGET_KIND_COUNT) return;
  std::lock_guard<std::mutex> lock(mu_);
  bits_ = static_cast<std::uint32_t>(bits_ | (std::uint32_t{1} << i));
  const auto key = std::make_pair(kind, std::string(logical_id));
  // Pairs compare by kind, then by ID, so the search lands on an equal entry or on the place where
  // the new one keeps the list sorted and unique.
  const auto at = std::lower_bound(resources_.begin(), resources_.end(), key);
  if (at == resources_.end() || *at != key) resources_.insert(at, key);
}

std::vector<std::pair<BudgetKind, std::string>> BudgetTracker::recorded_resources() const {
  std::lock_guard<std::mutex> lock(mu_);
  return resources_;
}

std::vector<BudgetKind> BudgetTracker::recorded() const {
  std::uint32_t bits;
  {
    // The lock covers just the copy of the mask; the list is built from that copy after it is
    // released.
    std::lock_guard<std::mutex> lock(mu_);
    bits = bits_;
  }
  std::vector<BudgetKind> out;
  for (std::size_t i = 0; i < BUDGET_KIND_COUNT; ++i) {
    if (bits & (1u << i)) out.push_back(ALL_BUDGET_KINDS[i]);
  }
  return out;
}

bool BudgetTracker::analysis_incomplete() const {
  std::lock_guard<std::mutex> lock(mu_);
  // These are bits 10 and 17. A mask holding just those gives 0 after the masking, hence false;
  // with bit 0 also set, 1 remains and the answer is true. A newly added kind counts as incomplete
  // unless it is listed here.
  const auto detail_only = (1u << static_cast<unsigned>(BudgetKind::RequiredPropertyCombinations)) |
                           (1u << static_cast<unsigned>(BudgetKind::ScenarioJoinNodes));
  return (bits_ & ~detail_only) != 0;
}

}  // namespace formwork::template_model::budget
