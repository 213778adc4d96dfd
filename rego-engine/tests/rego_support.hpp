#pragma once
// What the engine tests share: the default schema validator, engines built from caller
// modules (and test built-in modules), models from template text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/engine_config.hpp"

namespace rego_test {

namespace re = formwork::rego_engine;
namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;
namespace tmm = formwork::template_model::model;
using formwork::validation_engine::EngineConfig;
using formwork::validation_engine::ExternalRuleSource;
using formwork::schema_validator::SchemaValidator;

inline const SchemaValidator& validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

inline EngineConfig caller_config(std::vector<ExternalRuleSource> rego, std::vector<ExternalRuleSource> guard = {}) {
  EngineConfig c;
  c.custom_rules = std::move(rego);
  c.guard_rules = std::move(guard);
  return c;
}

// An engine with the given built-in modules standing in for the policy corpus.
inline std::unique_ptr<re::RegoEngine> engine_with_builtins(std::vector<re::PolicyModule> builtins,
                                                           EngineConfig config = {},
                                                           re::PackageStepBudget steps = {}) {
  auto catalog = validator().schema_metadata_catalog();
  if (!catalog) {
    ADD_FAILURE() << catalog.error().message();
    return nullptr;
  }
  auto e = re::RegoEngine::new_from_parts(std::move(config), validator().overlay_catalog(), *catalog, false,
                                          re::RegoEngine::Clock::now(), builtins, steps);
  if (!e) {
    ADD_FAILURE() << "construction failed: " << e.error();
    return nullptr;
  }
  return std::move(e).value();
}

inline std::unique_ptr<re::RegoEngine> external_engine(EngineConfig config) {
  auto e = re::RegoEngine::new_external_only_with_schema_validator(std::move(config), validator());
  if (!e) {
    ADD_FAILURE() << "construction failed: " << e.error();
    return nullptr;
  }
  return std::move(e).value();
}

inline ve::ModelHandle model_of(std::string_view text) {
  auto r = tmm::SemanticModel::parse(text, {});
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

inline std::vector<std::string> rule_ids(const std::vector<dg::Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings) out.push_back(d.rule_id);
  return out;
}

}  // namespace rego_test
