#include "formwork/schema_validator/validate/object_keys.hpp"

namespace formwork::schema_validator {

namespace cs = data_source::compiled_schema;

void validate_object_keys_inner(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                                std::string_view, const cs::PropMap&, const cs::PropMap&, const cs::NameList&,
                                std::optional<bool>, const cs::PropMap&, const cs::DependencyMap&,
                                const cs::DependencyMap&, const cs::NameList&, const cs::NameList&,
                                const std::vector<cs::PropSchema>&, const std::vector<cs::PropSchema>&,
                                const std::vector<cs::PropSchema>&, const std::vector<std::string>&,
                                std::string_view, const std::optional<Assignment>&) {}

std::optional<std::string> suggest_property_name(std::string_view, const std::vector<std::string>&) {
  return std::nullopt;
}

}  // namespace formwork::schema_validator
