#pragma once
// The construction options of the engines. The API layer builds the schema validator from
// `schema_validator_config` (no additional schemas when absent) and the engine with it, so
// the engine's schema-aware data and the validator see the same schemas.
#include <optional>
#include <vector>

#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::validation_engine {

// One engine: engine-native caller rules (CEL for the CEL engine, Rego for the Rego engine)
// and Guard rule files, which either engine runs.
struct EngineConfig {
  std::vector<ExternalRuleSource> custom_rules;
  std::vector<ExternalRuleSource> guard_rules;
  std::optional<schema_validator::SchemaValidatorConfig> schema_validator_config;
};

// The composite engine: the built-in rules always run; CEL and Guard caller rules go to the
// engine that owns the built-ins, Rego caller rules to a second engine.
struct CompositeEngineConfig {
  std::vector<ExternalRuleSource> rego_rules;
  std::vector<ExternalRuleSource> cel_rules;
  std::vector<ExternalRuleSource> guard_rules;
  std::optional<schema_validator::SchemaValidatorConfig> schema_validator_config;
};

}  // namespace formwork::validation_engine
