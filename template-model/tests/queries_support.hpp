#pragma once
// Shared helpers of the query and export tests: template text to IR, and finding a node by
// its template path.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formwork/template_model/parser/parse.hpp"

namespace queries_test {

namespace tmod = formwork::template_model;

inline tmod::TemplateIR parse_ir(std::string_view text) {
  auto r = tmod::parser::parse(text);
  if (!r) {
    ADD_FAILURE() << "parse failed: " << r.error().display();
    return tmod::TemplateIR();
  }
  return std::move(r).value();
}

// The id of the node whose rendered path equals `path` (the first one in arena order).
inline tmod::NodeId node_at(const tmod::TemplateIR& ir, std::string_view path) {
  for (tmod::NodeId i = 0; i < ir.arena.size(); ++i)
    if (ir.arena.paths().equals(ir.arena.path_id(i), path)) return i;
  ADD_FAILURE() << "no node at " << path;
  return tmod::NO_NODE;
}

}  // namespace queries_test

#include <memory>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace queries_test {

// The condition model of a parsed template, as the model build makes it.
inline tmod::conditions::ConditionModel condition_model_of(const tmod::TemplateIR& ir) {
  auto params = tmod::resolver::extract_parameters(ir);
  auto maps = tmod::resolver::extract_mappings(ir);
  return tmod::conditions::ConditionModel::from_ir_with_tracker(
      ir, params.parameters, tmod::model::PseudoParameterOverrides{}, maps.mappings,
      std::make_shared<tmod::budget::BudgetTracker>());
}

}  // namespace queries_test

#include "formwork/template_model/model/semantic_model.hpp"

namespace queries_test {

inline std::shared_ptr<const tmod::model::SemanticModel> build_model(std::string_view text) {
  auto r = tmod::model::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return std::move(r).value();
}

}  // namespace queries_test
