#include "formwork/schema_validator/validate/sub_value_constraints.hpp"

namespace formwork::schema_validator {

using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

void validate_sub_value_constraints(std::vector<diagnostics::Diagnostic>&, const SemanticModel&, std::string_view,
                                    const PropSchema&, const PropMap&, std::string_view) {}

bool sub_self_constrains_value(const PropSchema&) { return false; }

std::string describe_prop_constraints(const PropSchema&) { return "the branch schema"; }

}  // namespace formwork::schema_validator
