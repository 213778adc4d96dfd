#pragma once
// The rule engine named "rego": one Rego interpreter prepared at construction with the data
// document, the built-in policy modules, the caller's modules and the engine's builtins;
// every validation clones it, sets the rule-input document as input and evaluates the
// `violation` set of each built-in package, then of each caller package, then runs the
// caller's Guard rules.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/guard_translator/rule_set.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/rego_engine/input_value.hpp"
#include "formwork/rego_engine/policy_modules.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"
#include "formwork/validation_engine/engine/engine_config.hpp"

namespace formwork::validation_engine::engine {
class GrowingFindingsBound;
}  // namespace formwork::validation_engine::engine

namespace formwork::rego_engine {

namespace ve = validation_engine::engine;

// The built-in packages, in the order every validation evaluates them.
inline constexpr std::array<std::string_view, 5> BUILTIN_PACKAGE_PATHS = {
    "data.structure.violation", "data.intrinsics.violation", "data.references.violation",
    "data.best_practices.violation", "data.resources.violation"};

inline constexpr std::string_view LOG_TARGET = "rego_engine::engine";

// Evaluation steps one package may take. A caller package has this alone, and past it the
// validation fails naming the package. The built-in policies' work grows with the template, so a
// built-in package has it plus PACKAGE_STEPS_PER_ENTRY for each resource, output, parameter and
// mapping; past that the package stops, its findings are left out and the policyEvaluationSteps
// budget is recorded, while the other packages' findings stay.
inline constexpr std::uint64_t PACKAGE_STEP_LIMIT = template_model::budget::POLICY_EVALUATION_STEPS_LIMIT;
inline constexpr std::uint64_t PACKAGE_STEPS_PER_ENTRY = 8'192;

// The step budgets of one engine's packages (tests use small ones).
struct PackageStepBudget {
  std::uint64_t base = PACKAGE_STEP_LIMIT;
  std::uint64_t per_entry = PACKAGE_STEPS_PER_ENTRY;

  // The steps each built-in package may take on `model`.
  std::uint64_t builtin_limit(const ve::Model& model) const;
};

// The query path of a package: "data.<package>.violation".
std::string violation_path(std::string_view package);

class RegoEngine final : public ve::ValidationEngine {
 public:
  using Clock = std::chrono::steady_clock;
  // Construction fails with one message text.
  using Built = Result<std::unique_ptr<RegoEngine>, std::string>;

  // With the built-in policies.
  static Built new_with_schema_validator(validation_engine::EngineConfig config,
                                         const schema_validator::SchemaValidator& validator);
  // Only the caller's Rego modules and Guard rules.
  static Built new_external_only_with_schema_validator(validation_engine::EngineConfig config,
                                                       const schema_validator::SchemaValidator& validator);
  // The construction both share. `modules` is the built-in module table (ignored when
  // external-only); tests hand in their own, and their own step budgets.
  static Built new_from_parts(validation_engine::EngineConfig config,
                              const schema_validator::OverlayCatalog& overlays,
                              schema_validator::SchemaValidator::MetadataCatalog schema_metadata,
                              bool external_only, Clock::time_point start,
                              std::span<const PolicyModule> modules = builtin_policy_modules(),
                              PackageStepBudget steps = {});

  // Evaluates the `violation` set at `query_path` on `interpreter` (a per-validation clone
  // with its input set and step limit) and appends the findings to `out`. Caller packages
  // (`is_custom`) see references rendered as logical IDs and give findings of origin Custom. A
  // built-in package that runs out of steps adds nothing and records policyEvaluationSteps on
  // the model; any other failure, and a caller package's, is an error naming the package and,
  // when given, `sources` (the rule files that declare it).
  static Status<ve::ValidationError> eval_package_into(rego::Interpreter& interpreter, std::string_view query_path,
                                                       bool is_custom, const ve::Model& model,
                                                       std::vector<ve::Diagnostic>& out,
                                                       std::string_view sources = {},
                                                       ve::GrowingFindingsBound* bound = nullptr);

  std::string_view engine_name() const override { return "rego"; }
  ve::RuleFindings evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const override;
  const ve::RuleMetadataMap& rule_metadata() const override { return builtin_metadata_; }
  ve::RuleMetadataMap external_rule_metadata() const override;
  const ve::PhaseMetric& init_metric() const override { return init_metric_; }

  // The caller packages' query paths, one per distinct package, in order of first declaration.
  const std::vector<std::string>& custom_query_paths() const { return custom_query_paths_; }
  // The built-in packages this engine evaluates: those of BUILTIN_PACKAGE_PATHS that its
  // built-in modules declare, in that order (none when external-only).
  const std::vector<std::string>& builtin_query_paths() const { return builtin_query_paths_; }
  bool external_only() const { return external_only_; }
  // The rule-input document's members this engine's validations write: without caller
  // modules, only the optional members a built-in module names.
  const InputShape& input_shape() const { return input_shape_; }

  RegoEngine(const RegoEngine&) = delete;
  RegoEngine& operator=(const RegoEngine&) = delete;

 private:
  RegoEngine() = default;
  void record_custom_metadata(const std::vector<ve::Diagnostic>& findings) const;

  // The built-in rule identifiers the call's filter, strictness and severity floor suppress
  // everywhere (rego_engine.cpp).
  struct SuppressedSets;

  rego::Interpreter interpreter_;
  ve::RuleMetadataMap builtin_metadata_;
  mutable std::mutex custom_mutex_;
  mutable ve::RuleMetadataMap custom_metadata_;
  std::vector<std::string> custom_query_paths_;
  // For each of custom_query_paths_, the names of the rule files that declare its package.
  std::vector<std::string> custom_query_sources_;
  std::vector<std::string> builtin_query_paths_;
  std::optional<guard_translator::GuardRuleSet> guard_rule_set_;
  ve::PhaseMetric init_metric_;
  PackageStepBudget step_budget_;
  // Those of calls without a filter, worked out once for each strictness and floor.
  std::shared_ptr<SuppressedSets> suppressed_sets_;
  InputShape input_shape_;
  bool external_only_ = false;
};

}  // namespace formwork::rego_engine
