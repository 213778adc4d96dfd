#pragma once
// Deterministic analysis budgets: which analysis ran out of its fixed allowance while one
// template was analysed. Analyses stop with what they have and record the kind here, so
// the report can say which results are incomplete.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace formwork::template_model::budget {

enum class BudgetKind : std::uint8_t {
  ResolverDepth = 0,
  EnumExpansion = 1,
  ScenarioCombinationsPerValue = 2,
  ScenarioCombinationsTotal = 3,
  ConditionParameterCombinations = 4,
  ConditionSatIterationsPerQuery = 5,
  ConditionSatIterationsTotal = 6,
  SchemaScenarioAssignments = 7,
  SchemaScenarioMergeAttempts = 8,
  SchemaMatchDepth = 9,
  RequiredPropertyCombinations = 10,
  ExpressionFingerprintDepth = 11,
  FindingsPerRule = 12,
  SchemaCompositionBranches = 13,
  PolicyEvaluationSteps = 14,
  FindingTextPerRule = 15,
  ResolvedTextTotal = 16,
  ScenarioJoinNodes = 17,
  FindingsPerValidation = 18,
  ScenarioCoverPairs = 19,
};

inline constexpr std::size_t BUDGET_KIND_COUNT = 20;

// Every kind, in kind order.
inline constexpr BudgetKind ALL_BUDGET_KINDS[BUDGET_KIND_COUNT] = {
    BudgetKind::ResolverDepth,
    BudgetKind::EnumExpansion,
    BudgetKind::ScenarioCombinationsPerValue,
    BudgetKind::ScenarioCombinationsTotal,
    BudgetKind::ConditionParameterCombinations,
    BudgetKind::ConditionSatIterationsPerQuery,
    BudgetKind::ConditionSatIterationsTotal,
    BudgetKind::SchemaScenarioAssignments,
    BudgetKind::SchemaScenarioMergeAttempts,
    BudgetKind::SchemaMatchDepth,
    BudgetKind::RequiredPropertyCombinations,
    BudgetKind::ExpressionFingerprintDepth,
    BudgetKind::FindingsPerRule,
    BudgetKind::SchemaCompositionBranches,
    BudgetKind::PolicyEvaluationSteps,
    BudgetKind::FindingTextPerRule,
    BudgetKind::ResolvedTextTotal,
    BudgetKind::ScenarioJoinNodes,
    BudgetKind::FindingsPerValidation,
    BudgetKind::ScenarioCoverPairs,
};

// The sizes of the budgets enforced beyond the template model, by the schema walk and the
// policy engine: the code that enforces one names its constant from here. A budget the
// template model enforces keeps its constant beside that code, and `budget_kind_limit` reads it.
inline constexpr std::size_t SCHEMA_SCENARIO_ASSIGNMENTS_LIMIT = 256;
inline constexpr std::size_t SCHEMA_SCENARIO_MERGE_ATTEMPTS_LIMIT = 4'096;
inline constexpr std::size_t SCHEMA_MATCH_DEPTH_LIMIT = 16;
inline constexpr std::size_t REQUIRED_PROPERTY_COMBINATIONS_LIMIT = 256;
inline constexpr std::uint64_t SCHEMA_COMPOSITION_BRANCHES_LIMIT = 4'096;
inline constexpr std::uint64_t POLICY_EVALUATION_STEPS_LIMIT = 100'000'000;
// The report's join: pairs of one finding's scenarios it asks about, per validation.
inline constexpr std::size_t SCENARIO_COVER_PAIRS_LIMIT = 16'384;

// The most alternatives of one value (branches, key sets, list alternatives, texts, scenarios)
// a question lists one by one. Past it the question answers in a coarser form that stays
// sound: the value kept as written or as pieces, read through the whole-value readers, or (for
// a condition cycle) taken to hold always. Every such cap names this constant.
inline constexpr std::size_t LISTED_ALTERNATIVES_LIMIT = 64;

// The stable lower camelCase identifier reports use ("resolverDepth", ...).
std::string_view budget_kind_id(BudgetKind kind) noexcept;
// The size of the budget, as reports carry it: the constant its analysis enforces.
std::uint64_t budget_kind_limit(BudgetKind kind) noexcept;

// The set of kinds that ran out for one template. Shared (by std::shared_ptr) between
// the semantic model and the condition model; any thread may record at any time.
class BudgetTracker {
 public:
  BudgetTracker() = default;
  BudgetTracker(const BudgetTracker&) = delete;
  BudgetTracker& operator=(const BudgetTracker&) = delete;

  // Adds the kind to the set; recording a kind again changes nothing. Never fails.
  void record(BudgetKind kind) const;
  // The same, naming the resource whose question the budget stopped.
  void record(BudgetKind kind, std::string_view logical_id) const;
  // The (kind, resource) pairs recorded with a resource, ordered by kind then logical id,
  // each once.
  std::vector<std::pair<BudgetKind, std::string>> recorded_resources() const;
  // A copy of the recorded kinds, in kind order.
  std::vector<BudgetKind> recorded() const;
  // Whether any kind other than RequiredPropertyCombinations and ScenarioJoinNodes (which omit
  // detail, never findings) was recorded.
  bool analysis_incomplete() const;

 private:
  mutable std::mutex mu_;
  mutable std::uint32_t bits_ = 0;  // bit i set: the kind of value i ran out
  mutable std::vector<std::pair<BudgetKind, std::string>> resources_;  // sorted, unique
};

}  // namespace formwork::template_model::budget
