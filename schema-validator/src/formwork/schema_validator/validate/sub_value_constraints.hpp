#pragma once
// The value keywords a sub-schema (a conditional branch or an allOf member applied to an
// object) states, enforced on each of its properties and on the object itself.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"

namespace formwork::schema_validator {

// Appends at most one finding per property of the sub-schema and one for the object at the
// path, made only when every value alternative the filter admits breaks the constraints.
void validate_sub_value_constraints(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                    std::string_view logical_id,
                                    const data_source::compiled_schema::PropSchema& sub_schema,
                                    const data_source::compiled_schema::PropMap& definitions,
                                    std::string_view path);

// Whether the sub-schema itself states at least one value keyword.
bool sub_self_constrains_value(const data_source::compiled_schema::PropSchema& sub_schema);

// A short phrase naming the schema's constraints ("type 'string', minLength 1"), or "the
// branch schema" when it states none that the phrase covers.
std::string describe_prop_constraints(const data_source::compiled_schema::PropSchema& schema);

}  // namespace formwork::schema_validator
