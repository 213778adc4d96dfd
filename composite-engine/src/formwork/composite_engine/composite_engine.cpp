/*
 * Divides one rule record between a CEL engine and an optional Rego engine, then joins what the
 * two report. Construction and evaluation both take CEL first and stop at the first error, so a
 * CEL failure hides any Rego one. A null Rego pointer makes evaluation and metadata fall back to
 * the CEL engine's results alone.
 */
#include "formwork/composite_engine/composite_engine.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "formwork/diagnostics/metrics.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"

namespace formwork::composite_engine {

std::pair<EngineConfig, std::optional<EngineConfig>> split_configs(CompositeEngineConfig config) {
  EngineConfig cel;
  cel.custom_rules = std::move(config.cel_rules);
  cel.guard_rules = std::move(config.guard_rules);
  std::optional<EngineConfig> rego;
  if (!config.rego_rules.empty()) {
    rego.emplace();
    rego->custom_rules = std::move(config.rego_rules);
    // Copied, not moved: the CEL configuration still takes the same value below, so this must stay
    // ahead of that move.
    rego->schema_validator_config = config.schema_validator_config;
  }
  cel.schema_validator_config = std::move(config.schema_validator_config);
  return {std::move(cel), std::move(rego)};
}

Result<CompositeEngine, std::string> CompositeEngine::new_with_schema_validator(
    CompositeEngineConfig config, const schema_validator::SchemaValidator& validator) {
  const auto start = std::chrono::steady_clock::now();
  // The engines read their schema data from the validator, never from the record.
  CompositeEngineConfig rules;
  // Only the rule lists are carried over, so `split_configs` hands both engines an empty
  // `schema_validator_config`.
  rules.rego_rules = std::move(config.rego_rules);
  rules.cel_rules = std::move(config.cel_rules);
  rules.guard_rules = std::move(config.guard_rules);
  auto [cel_config, rego_config] = split_configs(std::move(rules));

  auto cel = cel_engine::CelEngine::new_with_schema_validator(std::move(cel_config), validator);
  if (!cel) return make_err(std::move(cel).error());

  std::unique_ptr<rego_engine::RegoEngine> rego;
  if (rego_config) {
    auto built = rego_engine::RegoEngine::new_external_only_with_schema_validator(std::move(*rego_config), validator);
    if (!built) return make_err(std::move(built).error());
    rego = std::move(built).value();
  }
  return CompositeEngine(std::move(cel).value(), std::move(rego), diagnostics::phase_metric(start));
}

// The scope must outlive both engine calls. When a caller already holds a scope, the work is
// charged to that one.
ve::RuleFindings CompositeEngine::evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const {
  // Both engines' caller rules spend from one allowance.
  const ve::CallerAllowanceScope allowance;
  auto findings = cel_.evaluate_rules(model, config);
  if (!findings || !rego_) return findings;
  auto more = rego_->evaluate_rules(model, config);
  if (!more) return more;
  auto& out = findings.value();
  out.reserve(out.size() + more->size());
  for (auto& d : more.value()) out.push_back(std::move(d));
  return findings;
}

ve::RuleMetadataMap CompositeEngine::external_rule_metadata() const {
  ve::RuleMetadataMap merged = cel_.external_rule_metadata();
  if (rego_) {
    // Overwrites on equal ids: a rule known to CEL as Warn and to Rego as Error comes out as
    // Error. Rego entries can appear only after an evaluation, so results may differ between
    // calls.
    for (auto& [id, entry] : rego_->external_rule_metadata()) merged.insert_or_assign(id, std::move(entry));
  }
  return merged;
}

}  // namespace formwork::composite_engine
