#pragma once
// CompositeEngine: the rule engine named "composite". The built-in rules, the caller's CEL
// rules and every Guard rule run in one CelEngine; the caller's Rego rules run in a second,
// external-only RegoEngine that exists only when the caller gave Rego rules. Immutable after
// construction; adds no lock of its own.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/common/result.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"
#include "formwork/validation_engine/engine/engine_config.hpp"

namespace formwork::composite_engine {

namespace ve = validation_engine::engine;
using validation_engine::CompositeEngineConfig;
using validation_engine::EngineConfig;

// The CEL engine's configuration (CEL and Guard rules) and, when the record holds any Rego
// rule source, the Rego engine's (Rego rules only, so Guard rules run once).
std::pair<EngineConfig, std::optional<EngineConfig>> split_configs(CompositeEngineConfig config);

class CompositeEngine final : public ve::ValidationEngine {
 public:
  // Both engines take their schema-aware data from `validator`; the record's own
  // `schema_validator_config` is not used. The error is the failing engine's own text.
  static Result<CompositeEngine, std::string> new_with_schema_validator(
      CompositeEngineConfig config, const schema_validator::SchemaValidator& validator);

  CompositeEngine(CompositeEngine&&) noexcept = default;
  CompositeEngine& operator=(CompositeEngine&&) noexcept = default;
  ~CompositeEngine() override = default;

  std::string_view engine_name() const override { return "composite"; }
  // The CEL findings followed by the Rego findings; the first engine error ends the call.
  ve::RuleFindings evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const override;
  const ve::RuleMetadataMap& rule_metadata() const override { return cel_.rule_metadata(); }
  // The CEL engine's caller-rule metadata with the Rego engine's laid over it (Rego wins).
  ve::RuleMetadataMap external_rule_metadata() const override;
  const ve::PhaseMetric& init_metric() const override { return init_; }

  const cel_engine::CelEngine& cel() const noexcept { return cel_; }
  // The external-only Rego engine, or null when the caller gave no Rego rules.
  const rego_engine::RegoEngine* rego() const noexcept { return rego_.get(); }

 private:
  CompositeEngine(cel_engine::CelEngine cel, std::unique_ptr<rego_engine::RegoEngine> rego, ve::PhaseMetric init)
      : cel_(std::move(cel)), rego_(std::move(rego)), init_(std::move(init)) {}

  cel_engine::CelEngine cel_;
  std::unique_ptr<rego_engine::RegoEngine> rego_;
  ve::PhaseMetric init_;
};

}  // namespace formwork::composite_engine
