#pragma once
// Building the semantic model of a template text, for the tests of the pipeline's pieces.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace validation_engine_test {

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

// The span the model records for exactly this template path ("Resources/B/Properties").
inline std::optional<tm::SourceSpan> span_at(const tm::model::SemanticModel& m, std::string_view path) {
  auto s = tm::model::source_location(m, path);
  if (!s) ADD_FAILURE() << "no span recorded at " << path;
  return s;
}

}  // namespace validation_engine_test
