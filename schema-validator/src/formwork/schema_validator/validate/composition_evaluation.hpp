#pragma once
// Composition keywords of a property schema (allOf, anyOf, oneOf and fully enforced
// conditionals) tested against a property's values, and the per-branch evaluation of an
// object under one property-presence assignment.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/deferral.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"

namespace formwork::schema_validator {

// Appends the composition findings of one property (path "Properties....") for its value
// scenarios, in the order made.
void validate_prop_composition(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, std::string_view property_path,
                               const PropSchema& schema, const PropMap& definitions,
                               const std::vector<JsonValueScenarioRef>& value_scenarios);

// One evaluation per branch, in list order, of a value against each branch.
std::vector<CompositionBranchEvaluation> evaluate_value_composition_branches(const Json& value,
                                                                             const std::vector<PropSchema>& branches,
                                                                             const PropMap& definitions,
                                                                             std::string_view property_path);

// One evaluation per branch, in list order, of the object at the path (with the given member
// names) under one property-presence assignment; each branch runs the structural walk.
std::vector<CompositionBranchEvaluation> evaluate_object_composition_branches(
    const SemanticModel& model, std::string_view logical_id, std::string_view resource_type,
    const std::vector<std::string>& property_names, const std::vector<PropSchema>& branches,
    const PropMap& definitions, std::string_view property_path, const ConditionScenario& assignment);

}  // namespace formwork::schema_validator
