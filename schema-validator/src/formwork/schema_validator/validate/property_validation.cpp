#include "formwork/schema_validator/validate/property_validation.hpp"

namespace formwork::schema_validator {

void validate_prop(std::vector<diagnostics::Diagnostic>&, const SchemaValidator&, const SemanticModel&,
                   std::string_view, std::string_view, std::string_view,
                   const data_source::compiled_schema::PropSchema&, const data_source::compiled_schema::PropMap&,
                   std::optional<std::string_view>) {}

}  // namespace formwork::schema_validator
