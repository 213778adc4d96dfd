#pragma once
// Template fixtures shared by the analyses that work over a built model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "formwork/template_model/model/semantic_model.hpp"

namespace analyses_test {

using Model = std::shared_ptr<const formwork::template_model::model::SemanticModel>;

inline Model build(std::string_view text) {
  auto r = formwork::template_model::model::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// Parameters and Conditions sections (YAML, at the top level) defining the condition "Wide",
// which holds when 21 free parameters each equal one literal: more parameter combinations
// than the condition search tries, so asking whether Wide can hold answers Unknown.
inline std::string undecidable_condition_sections() {
  std::string params = "Parameters:\n";
  std::string conds = "Conditions:\n";
  for (int i = 0; i < 21; ++i) {
    params += "  P" + std::to_string(i) + ": {Type: String}\n";
    conds += "  E" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", v]\n";
  }
  conds += "  Low: !And [!Condition E0, !Condition E1, !Condition E2, !Condition E3, !Condition E4, "
           "!Condition E5, !Condition E6, !Condition E7, !Condition E8, !Condition E9]\n";
  conds += "  High: !And [!Condition E10, !Condition E11, !Condition E12, !Condition E13, !Condition E14, "
           "!Condition E15, !Condition E16, !Condition E17, !Condition E18, !Condition E19]\n";
  conds += "  Wide: !And [!Condition Low, !Condition High, !Condition E20]\n";
  return params + conds;
}

}  // namespace analyses_test
