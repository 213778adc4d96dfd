#pragma once
// Extension entries: constraints of the built-in data that a provider schema cannot state.
// Conditional entries make properties required, ignored or limited to values when other
// properties hold certain values; gather entries collect values from the resource and the
// resources it references and compare them. Entries are built-in data; every recursion over
// them is depth-bounded all the same.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

using template_model::model::ResolvedResource;
using template_model::model::SemanticModel;

// Evaluates every extension entry in stored order for one resource, after its own schema
// validation. The resource's earlier findings start at `first_finding` (its schema validation
// appended them there), so the required-property check reads only those, not the whole list.
void apply_extension_entries(std::vector<diagnostics::Diagnostic>& findings, const std::vector<Json>& entries,
                             const SemanticModel& model, std::string_view logical_id,
                             const ResolvedResource& resource, std::size_t first_finding);

// One conditional entry ("if" / "then" / "else"); reads the findings made so far.
void validate_extension_if_then_else(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                     std::string_view logical_id, const ResolvedResource& resource,
                                     const Json& entry);
// One gather entry (its "cfnGather" value): the cross-resource comparison.
void validate_extension_gather(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, const Json& gather);

// A value constraint ("enum", then "const", then "pattern") met by the value.
bool match_constraint_value(const Json& constraint, const Json& value);
// A gathered value against a gather condition schema; listed properties must be present.
bool gather_prop_matches(const Json& value, const Json& schema);
// The value at a "/"-separated pointer (no escapes, empty segments skipped), or null.
Json resolve_json_pointer(const Json& root, std::string_view pointer);
// The schema with its "$lookup" and "$data" markers replaced from the data document.
Json resolve_data_in_schema(const Json& schema, const Json& data);
// Required properties of extension entries that dedicated rules report instead.
bool extension_required_covered_by_dedicated_rule(std::string_view resource_type, std::string_view property);

}  // namespace formwork::schema_validator
