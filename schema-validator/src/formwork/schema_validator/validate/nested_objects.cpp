#include "formwork/schema_validator/validate/nested_objects.hpp"

namespace formwork::schema_validator {

using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

void validate_sub(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view, std::string_view,
                  const std::vector<std::string>&, const PropSchema&, const PropMap&, std::string_view,
                  std::size_t) {}

void check_required_not_null(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                             std::string_view, std::string_view) {}

void collect_outer_resolved_scenarios(const template_model::resolver::ResolvedValuePtr&, const Assignment&,
                                      std::vector<ResolvedValueScenario>&) {}

void validate_sub_dependencies(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                               const std::vector<std::string>&, const PropSchema&, std::string_view) {}

void validate_required_groups(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                              const std::vector<std::string>&, const std::vector<std::string>&,
                              const std::vector<std::string>&, std::string_view) {}

std::pair<std::vector<RequiredCombination>, bool> required_property_combinations(const PropSchema&, const PropMap&,
                                                                                 std::optional<std::string_view>) {
  return {{}, false};
}

bool expand_required_choice_group(std::vector<RequiredCombination>&, const std::vector<std::string>&, bool) {
  return false;
}

}  // namespace formwork::schema_validator
