#pragma once
// Detail added to existing schema findings at the Detailed level: documentation link, how the
// value was obtained, the expected constraint, lifecycle markers and extra facts from the
// compiled schema of the finding's resource. Never adds or removes a finding.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

class SchemaValidator;
using template_model::model::SemanticModel;

void enrich_schema_context(std::vector<diagnostics::Diagnostic>& findings, const SchemaValidator& validator,
                           const SemanticModel& model);

// How the value at the path was obtained ("parameter with AllowedValues", "Ref to 'X'", ...),
// or none for a plain value.
std::optional<std::string> describe_resolution(const SemanticModel& model, std::string_view logical_id,
                                               std::string_view path);

// The schema of a dotted property path (no leading "Properties.") inside a property map;
// keys are matched exactly first, then as patterns.
std::optional<data_source::compiled_schema::ResolvedSchema> find_prop_schema(
    std::string_view path, const data_source::compiled_schema::PropMap& map,
    const data_source::compiled_schema::PropMap& definitions);

}  // namespace formwork::schema_validator
