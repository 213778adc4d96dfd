#pragma once
// Shared helpers of the model-check tests: a template text read into the intermediate form
// with its declarations and condition model, and defects written as comparable rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace check_fixture {

namespace tm = formwork::template_model;

// One template as the model build would hold it before its checks run.
struct Loaded {
  tm::TemplateIR ir;
  tm::resolver::ExtractedParameters params;
  tm::resolver::ExtractedMappings mappings;
  std::shared_ptr<tm::budget::BudgetTracker> tracker;
  std::unique_ptr<tm::conditions::ConditionModel> conditions;
};

inline Loaded load(std::string_view text) {
  auto parsed = tm::parser::parse(text);
  if (!parsed.ok()) throw std::runtime_error("fixture does not parse: " + parsed.error().display());
  Loaded l{std::move(parsed).value(), {}, {}, std::make_shared<tm::budget::BudgetTracker>(), nullptr};
  l.params = tm::resolver::extract_parameters(l.ir);
  l.mappings = tm::resolver::extract_mappings(l.ir);
  l.conditions = std::make_unique<tm::conditions::ConditionModel>(tm::conditions::ConditionModel::from_ir_with_tracker(
      l.ir, l.params.parameters, {}, l.mappings.mappings, l.tracker));
  return l;
}

// "RULE|resource|property path|message"; an absent resource or path is written empty.
inline std::string row(const tm::ParseDefect& d) {
  return d.rule_id + "|" + d.resource.value_or("") + "|" + d.property_path.value_or("") + "|" + d.message;
}

inline std::vector<std::string> rows(const std::vector<tm::ParseDefect>& defects) {
  std::vector<std::string> out;
  for (const auto& d : defects) out.push_back(row(d));
  return out;
}

// "line:column-line:column", or "none".
inline std::string span_text(const tm::SourceSpan& s) {
  if (s.is_none()) return "none";
  return std::to_string(s.start_line) + ":" + std::to_string(s.start_column) + "-" + std::to_string(s.end_line) +
         ":" + std::to_string(s.end_column);
}

}  // namespace check_fixture
