#pragma once
// What the engine tests share: the built-in schema validator, engines built over it with
// caller rule files given as text, and a model built from template text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace engine_test {

namespace ce = formwork::cel_engine;
namespace ve = formwork::validation_engine::engine;
namespace sv = formwork::schema_validator;
namespace tmm = formwork::template_model::model;
using formwork::validation_engine::EngineConfig;
using formwork::validation_engine::ExternalRuleSource;

inline const sv::SchemaValidator& default_validator() {
  static const sv::SchemaValidator validator = sv::SchemaValidator::new_default();
  return validator;
}

struct RuleFiles {
  std::vector<ExternalRuleSource> cel;
  std::vector<ExternalRuleSource> guard;
};

// The engine over the built-in validator, or the construction error.
inline formwork::Result<ce::CelEngine, std::string> try_build(RuleFiles files = {},
                                                             const ce::EngineDataOverrides& overrides = {}) {
  EngineConfig config;
  config.custom_rules = std::move(files.cel);
  config.guard_rules = std::move(files.guard);
  if (!overrides.cached_data && !overrides.generated_rules) return ce::CelEngine::new_with_schema_validator(std::move(config), default_validator());
  auto catalog = default_validator().schema_metadata_catalog();
  EXPECT_TRUE(catalog.ok());
  return ce::CelEngine::new_from_parts(std::move(config), default_validator().overlay_catalog(),
                                       std::move(catalog).value(), std::chrono::steady_clock::now(), overrides);
}

inline ce::CelEngine build(RuleFiles files = {}) {
  auto r = try_build(std::move(files));
  if (!r) {
    ADD_FAILURE() << "engine construction failed: " << r.error();
    std::abort();
  }
  return std::move(r).value();
}

inline ve::ModelHandle model_of(std::string_view text, std::optional<std::string> region = std::nullopt) {
  tmm::ParseOptions options;
  options.pseudo_parameter_overrides.region = std::move(region);
  auto r = tmm::SemanticModel::parse(text, std::move(options));
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// A caller CEL rule file of one or more rule objects (JSON texts).
inline ExternalRuleSource cel_file(std::string name, const std::vector<std::string>& rules) {
  std::string body = R"({"rules":[)";
  for (std::size_t i = 0; i < rules.size(); ++i) body += (i ? "," : "") + rules[i];
  return {std::move(name), body + "]}"};
}

}  // namespace engine_test
