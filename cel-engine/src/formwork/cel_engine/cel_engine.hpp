#pragma once
// CelEngine: the rule engine named "cel". Construction gathers everything an evaluation
// reads (native rule functions, generated rules, the caller's CEL and Guard rules, the rule
// metadata, the reference data with the validator's overlay facts folded in); afterwards the
// engine never changes and serves any number of evaluations from any thread.
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/cached_data.hpp"
#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/cel_engine/generated_rules.hpp"
#include "formwork/cel_engine/native_registry.hpp"
#include "formwork/common/result.hpp"
#include "formwork/guard_translator/rule_set.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"
#include "formwork/validation_engine/engine/engine_config.hpp"

namespace formwork::cel_engine {

namespace ve = validation_engine::engine;

// True when `rule_id` is a registered built-in rule whose category's display name is in
// `excluded`.
bool is_rule_category_excluded(std::string_view rule_id, const std::set<std::string>& excluded);

// Replacement inputs for tests; an absent member reads the embedded document.
struct EngineDataOverrides {
  const CachedDataSources* cached_data = nullptr;
  std::optional<std::string_view> generated_rules;  // a generated-rules document text
};

class CelEngine final : public ve::ValidationEngine {
 public:
  using MetadataCatalog = std::shared_ptr<const data_source::SchemaMetadataCatalog>;

  // The only way to build an engine: the validator supplies its schema-metadata catalog and
  // its overlay facts. The error is the failing component's own text.
  static Result<CelEngine, std::string> new_with_schema_validator(
      validation_engine::EngineConfig config, const schema_validator::SchemaValidator& validator);

  // Every construction step after the schema-metadata catalog was obtained.
  static Result<CelEngine, std::string> new_from_parts(validation_engine::EngineConfig config,
                                                       const schema_validator::OverlayCatalog& overlays,
                                                       MetadataCatalog schema_metadata,
                                                       std::chrono::steady_clock::time_point start,
                                                       const EngineDataOverrides& overrides = {});

  CelEngine(CelEngine&&) noexcept;
  CelEngine& operator=(CelEngine&&) noexcept;
  ~CelEngine() override;

  std::string_view engine_name() const override { return "cel"; }
  ve::RuleFindings evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const override;
  const ve::RuleMetadataMap& rule_metadata() const override { return builtin_metadata_; }
  ve::RuleMetadataMap external_rule_metadata() const override;
  const ve::PhaseMetric& init_metric() const override { return init_metric_; }

  const NativeRuleRegistry& native_rules() const noexcept { return native_rules_; }
  const std::vector<CustomRule>& custom_rules() const noexcept { return custom_rules_; }
  const CachedData& cached_data() const noexcept { return cached_; }
  bool has_guard_rules() const noexcept { return guard_rules_.has_value(); }

 private:
  CelEngine(NativeRuleRegistry native_rules, GeneratedRuleRegistry generated);

  NativeRuleRegistry native_rules_;
  GeneratedRuleRegistry generated_rules_;
  std::vector<CustomRule> custom_rules_;
  ve::RuleMetadataMap builtin_metadata_;
  ve::RuleMetadataMap custom_metadata_;
  std::optional<guard_translator::GuardRuleSet> guard_rules_;
  CachedData cached_;
  ve::PhaseMetric init_metric_;
};

}  // namespace formwork::cel_engine
