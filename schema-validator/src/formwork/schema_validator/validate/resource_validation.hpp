#pragma once
// Validation of one resource against the compiled schema of its type: lifecycle notices,
// write-only properties read by outputs, the keys of the Properties block, every top-level
// property value, and the schema's root-level conditionals.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

class SchemaValidator;
using template_model::model::SemanticModel;

// Appends the findings of one resource. The validator and region are handed on to the
// property validation.
void validate_resource(std::vector<diagnostics::Diagnostic>& findings, const SchemaValidator& validator,
                       const SemanticModel& model, std::string_view logical_id,
                       const template_model::model::ResolvedResource& resource,
                       const data_source::compiled_schema::CompiledSchema& schema,
                       std::optional<std::string_view> region);

// The pointer (unchanged, "*" segments kept) when the resource sets a value at
// "<prefix>.<pointer>", where "*" stands for every element or entry; nothing otherwise.
std::optional<std::string> present_lifecycle_pointer(const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view prefix, std::string_view pointer);

// Adds every property name the condition mentions (properties, required, absent, nested
// member conditions and `not`) to the set.
void collect_condition_property_names(const data_source::compiled_schema::ConditionSchema& condition,
                                      std::set<std::string>& names);

}  // namespace formwork::schema_validator
