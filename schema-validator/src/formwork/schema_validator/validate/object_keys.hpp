#pragma once
// The keys of one object against the object-level keywords of its schema: required and
// unexpected keys (with a name suggestion), exclusive and dependent keys, required groups,
// allOf members and anyOf / oneOf per property-presence assignment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"

namespace formwork::schema_validator {

// Appends the key findings of the object at `path` ("Properties" at the root). With a
// scenario, the call validates under it (silent when it contradicts the installed filter) and
// every finding it makes without a scenario carries a copy of it.
void validate_object_keys_inner(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                std::string_view logical_id, std::string_view resource_type,
                                const data_source::compiled_schema::PropMap& properties,
                                const data_source::compiled_schema::PropMap& definitions,
                                const data_source::compiled_schema::NameList& required,
                                std::optional<bool> additional_properties,
                                const data_source::compiled_schema::PropMap& pattern_properties,
                                const data_source::compiled_schema::DependencyMap& dependent_required,
                                const data_source::compiled_schema::DependencyMap& dependent_excluded,
                                const data_source::compiled_schema::NameList& required_or,
                                const data_source::compiled_schema::NameList& required_xor,
                                const std::vector<data_source::compiled_schema::PropSchema>& all_of,
                                const std::vector<data_source::compiled_schema::PropSchema>& any_of,
                                const std::vector<data_source::compiled_schema::PropSchema>& one_of,
                                const std::vector<std::string>& keys, std::string_view path,
                                const std::optional<ConditionScenario>& scenario);

// The allowed name to suggest for an unexpected key: the first whose case-folded similarity
// is above 0.8, none otherwise.
std::optional<std::string> suggest_property_name(std::string_view key, const std::vector<std::string>& allowed_names);

}  // namespace formwork::schema_validator
