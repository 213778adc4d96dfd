#pragma once
// Validation of one property value (and, recursively, its declared children and list items)
// against its compiled schema, branch by branch of the value's condition scenarios.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

class SchemaValidator;
using template_model::model::SemanticModel;

// Deepest nesting of list items validated; deeper items record "schemaMatchDepth".
inline constexpr std::size_t MAX_ITEMS_DEPTH = template_model::budget::SCHEMA_MATCH_DEPTH_LIMIT;

// Appends the findings of the property at `property_path` ("Properties.<name>...") checked
// against `schema` (already resolved through `definitions`).
void validate_prop(std::vector<diagnostics::Diagnostic>& findings, const SchemaValidator& validator,
                   const SemanticModel& model, std::string_view logical_id, std::string_view resource_type,
                   std::string_view property_path, const data_source::compiled_schema::PropSchema& schema,
                   const data_source::compiled_schema::PropMap& definitions,
                   std::optional<std::string_view> region);

}  // namespace formwork::schema_validator
