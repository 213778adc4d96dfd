#pragma once
// Building small models from YAML text and rendering schema findings as comparable lines,
// for the tests of the schema-validation machinery.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator::testing {

using ModelPtr = std::shared_ptr<const template_model::model::SemanticModel>;

inline ModelPtr build_model(std::string_view yaml) {
  auto r = template_model::model::SemanticModel::parse(yaml);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// "condition=value,..." in name order, or "-" for a finding without scenario.
inline std::string scenario_text(const std::optional<diagnostics::ScenarioMap>& scenario) {
  if (!scenario) return "-";
  std::vector<std::string> pairs;
  for (const auto& [name, value] : *scenario) pairs.push_back(fmt::format("{}={}", name, value));
  std::sort(pairs.begin(), pairs.end());
  return fmt::format("{}", fmt::join(pairs, ","));
}

// One line per finding, "rule | path | scenario | message", sorted.
inline std::vector<std::string> finding_lines(const std::vector<diagnostics::Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings)
    out.push_back(fmt::format("{} | {} | {} | {}", d.rule_id, d.property_path.value_or("-"),
                              scenario_text(d.condition_scenario), d.message));
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the model's budget tracker lists the kind.
inline bool budget_recorded(const template_model::model::SemanticModel& m, std::string_view kind) {
  for (auto k : template_model::model::exhausted_budget_kinds(m))
    if (template_model::budget::budget_kind_id(k) == kind) return true;
  return false;
}

}  // namespace formwork::schema_validator::testing
