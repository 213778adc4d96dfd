#pragma once
// Deterministic analysis budgets: which analysis ran out of its fixed allowance while one
// template was analysed. Analyses stop with what they have and record the kind here, so
// the report can say which results are incomplete.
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

// The stable lower camelCase identifier reports use ("resolverDepth", ...).
std::string_view budget_kind_id(BudgetKind kind) noexcept;
// The size of the budget, as reports carry it.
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
