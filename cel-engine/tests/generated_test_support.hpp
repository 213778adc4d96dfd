#pragma once
// Building models from small templates and rendering generated-rule findings compactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/generated_rule_eval.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace generated_test {

namespace tm = formwork::template_model;
using Model = std::shared_ptr<const tm::model::SemanticModel>;

inline Model build_model(std::string_view text) {
  auto r = tm::model::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// "message | property path | scenario", with "-" for an absent part and the scenario as
// "Name=true,Other=false".
inline std::string render(const formwork::diagnostics::Diagnostic& d) {
  std::string scenario = "-";
  if (d.condition_scenario) {
    scenario.clear();
    for (const auto& [name, value] : *d.condition_scenario) {
      if (!scenario.empty()) scenario += ",";
      scenario += name + (value ? "=true" : "=false");
    }
  }
  return d.message + " | " + d.property_path.value_or("-") + " | " + scenario;
}

inline formwork::cel_engine::RuleDescriptor rule(std::string expression, std::string rule_id = "W3011") {
  formwork::cel_engine::RuleDescriptor r;
  r.rule_id = std::move(rule_id);
  r.expression = std::move(expression);
  r.message = "msg";
  return r;
}

// The rendered findings of one rule on one resource of the model.
inline std::vector<std::string> evaluate(const tm::model::SemanticModel& model, std::string_view logical_id,
                                         const formwork::cel_engine::RuleDescriptor& r) {
  std::vector<formwork::diagnostics::Diagnostic> findings;
  std::string type;
  if (const auto* resource = model.resources.find(logical_id)) type = resource->resource_type;
  formwork::cel_engine::evaluate_rule(findings, model, logical_id, type, r);
  std::vector<std::string> out;
  for (const auto& d : findings) out.push_back(render(d));
  return out;
}

}  // namespace generated_test
