/*
 * Parses template text into a shared read-only semantic model and flattens parts of it into plain
 * strings and JSON that tests can compare directly.
 */
#pragma once
// Building a semantic model from template text, for the model and graph tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace model_test {

namespace tm = formwork::template_model;
using formwork::Json;
using Model = std::shared_ptr<const tm::model::SemanticModel>;

inline Model build(std::string_view text, tm::model::ParseOptions options = {}) {
  auto r = tm::model::SemanticModel::parse(text, std::move(options));
  if (!r) {
    // ADD_FAILURE marks the test failed without leaving it, so the caller gets null and must check
    // for it before dereferencing.
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

inline std::vector<std::string> resource_ids(const tm::model::SemanticModel& m) {
  std::vector<std::string> out;
  for (const auto& [id, r] : m.resources) out.push_back(id);
  return out;
}

// An empty `rule`, the default, keeps the messages of all defects; otherwise the rule id must
// match exactly.
inline std::vector<std::string> defect_messages(const tm::model::SemanticModel& m, std::string_view rule = {}) {
  std::vector<std::string> out;
  for (const auto& d : m.defects)
    if (rule.empty() || d.rule_id == rule) out.push_back(d.message);
  return out;
}

inline Json property_json(const tm::model::SemanticModel& m, std::string_view id, std::string_view prop) {
  const auto* r = m.resources.find(id);
  // A missing resource or property gives a marker string, so a failed comparison shows which
  // lookup missed and differs from a JSON null.
  if (r == nullptr) return Json("<no resource>");
  const auto* v = r->properties.find(prop);
  if (v == nullptr) return Json("<no property>");
  return tm::serialization::resolved_value_to_json(**v);
}

}  // namespace model_test
