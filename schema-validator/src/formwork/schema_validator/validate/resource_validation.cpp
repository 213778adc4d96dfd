#include "formwork/schema_validator/validate/resource_validation.hpp"

namespace formwork::schema_validator {

void validate_resource(std::vector<diagnostics::Diagnostic>&, const SchemaValidator&, const SemanticModel&,
                       std::string_view, const template_model::model::ResolvedResource&,
                       const data_source::compiled_schema::CompiledSchema&, std::optional<std::string_view>) {}

std::optional<std::string> present_lifecycle_pointer(const SemanticModel&, std::string_view, std::string_view,
                                                     std::string_view) {
  return std::nullopt;
}

void collect_condition_property_names(const data_source::compiled_schema::ConditionSchema&,
                                      std::set<std::string>&) {}

}  // namespace formwork::schema_validator
