#include "formwork/schema_validator/validate/composition_evaluation.hpp"

namespace formwork::schema_validator {

void validate_prop_composition(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                               std::string_view, const PropSchema&, const PropMap&,
                               const std::vector<JsonValueScenario>&) {}

std::vector<CompositionBranchEvaluation> evaluate_value_composition_branches(const Json&,
                                                                             const std::vector<PropSchema>&,
                                                                             const PropMap&, std::string_view) {
  return {};
}

std::vector<CompositionBranchEvaluation> evaluate_object_composition_branches(
    const SemanticModel&, std::string_view, std::string_view, const std::vector<std::string>&,
    const std::vector<PropSchema>&, const PropMap&, std::string_view, const Assignment&) {
  return {};
}

}  // namespace formwork::schema_validator
