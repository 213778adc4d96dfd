#pragma once
// Running one structure step over an inline template: the model, its rule-input document
// and the engine's reference data, and the findings rendered as "rule | path | message".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"

namespace structure_test {

namespace ce = formwork::cel_engine;
namespace ds = formwork::data_source;
using Lines = std::vector<std::string>;
using Findings = std::vector<formwork::diagnostics::Diagnostic>;
using Step = void (*)(const ce::EvalContext&, Findings&);

inline const ce::CachedData& cached() {
  static const ce::CachedData data = [] {
    ce::CachedData d;
    auto doc = ds::read_rule_tables_document(ds::embedded::RULE_TABLES_BYTES.bytes());
    if (!doc.ok()) throw std::runtime_error(doc.error());
    auto tables = ds::RuleTables::validate(doc->rule_tables);
    if (!tables.ok()) throw std::runtime_error(tables.error());
    d.rule_tables = std::move(tables).value();
    auto getatt = ds::shared_base_getatt_data();
    if (!getatt.ok()) throw std::runtime_error("getatt data");
    d.getatt_data = getatt.value();
    return d;
  }();
  return data;
}

inline std::string line(const formwork::diagnostics::Diagnostic& d) {
  return d.rule_id + " | " + d.property_path.value_or("") + " | " + d.message;
}

// The findings of `steps`, run in the given order over one template.
inline std::vector<std::string> run_steps(std::string_view text, std::initializer_list<Step> steps) {
  auto model = formwork::template_model::model::SemanticModel::parse(text);
  if (!model) {
    ADD_FAILURE() << "model build failed";
    return {};
  }
  auto input = formwork::validation_engine::engine::semantic_model_to_input_json(**model);
  if (!input) {
    ADD_FAILURE() << "input document failed";
    return {};
  }
  const ce::EvalContext ctx{*model, *input, std::nullopt, cached()};
  Findings out;
  for (Step s : steps) s(ctx, out);
  std::vector<std::string> lines;
  for (const auto& d : out) lines.push_back(line(d));
  return lines;
}

}  // namespace structure_test
