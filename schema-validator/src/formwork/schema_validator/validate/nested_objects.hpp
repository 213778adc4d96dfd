#pragma once
// The object-level keywords of a schema applied to one object of a resource: required and
// additional properties, dependencies, required groups, and nested conditionals; and the
// lists of property-name combinations that satisfy a schema's required keywords.
//
// Present names are the keys the object has in the key set or scenario being validated; a
// property counts as set exactly when its name is among them.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::schema_validator {

// Deepest conditional nesting `validate_sub` validates; deeper records "schemaMatchDepth".
inline constexpr std::size_t MAX_SUB_SCHEMA_DEPTH = template_model::budget::SCHEMA_MATCH_DEPTH_LIMIT;
// Most required-property combinations listed.
inline constexpr std::size_t MAX_REQUIRED_COMBINATIONS = 256;

using RequiredCombination = std::vector<std::string>;
using ResolvedValueScenario = std::pair<template_model::resolver::ResolvedValuePtr, ConditionScenario>;

// Validates the object at `object_path` against a sub-schema (a conditional branch, a
// composition member or a nested object's schema).
void validate_sub(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                  std::string_view logical_id, std::string_view resource_type,
                  const std::vector<std::string>& present_names, const data_source::compiled_schema::PropSchema& schema,
                  const data_source::compiled_schema::PropMap& definitions, std::string_view object_path,
                  std::size_t depth);

// A required property that is set but resolves to null under some scenario.
void check_required_not_null(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                             std::string_view logical_id, std::string_view object_path, std::string_view name);

// Appends the outermost conditional and enumerated alternatives of the value, each with the
// assignment under which it holds (satisfiability is not asked).
void collect_outer_resolved_scenarios(const template_model::resolver::ResolvedValuePtr& value,
                                      const ConditionScenario& base, std::vector<ResolvedValueScenario>& out);

// `dependent_required` and `dependent_excluded` of the schema.
void validate_sub_dependencies(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, const std::vector<std::string>& present_names,
                               const data_source::compiled_schema::PropSchema& schema, std::string_view object_path);

// `required_or` and `required_xor`, decided per condition assignment (or by witnesses when
// the assignments cannot be enumerated within budget).
void validate_required_groups(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                              std::string_view logical_id, const std::vector<std::string>& present_names,
                              const std::vector<std::string>& required_or,
                              const std::vector<std::string>& required_xor, std::string_view object_path);

// The sets of names that satisfy the schema's `required`, `required_or` and `required_xor`
// together, and whether the list was cut at MAX_REQUIRED_COMBINATIONS.
std::pair<std::vector<RequiredCombination>, bool> required_property_combinations(
    const data_source::compiled_schema::PropSchema& schema, const data_source::compiled_schema::PropMap& definitions,
    std::optional<std::string_view> resource_type);

// Expands the combinations by one choice group (exactly one member when `exactly_one`);
// true when the list was cut at MAX_REQUIRED_COMBINATIONS.
bool expand_required_choice_group(std::vector<RequiredCombination>& combinations,
                                  const std::vector<std::string>& group, bool exactly_one);

}  // namespace formwork::schema_validator
