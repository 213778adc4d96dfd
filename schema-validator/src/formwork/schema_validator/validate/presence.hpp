#pragma once
// Which properties of an object are present under which condition assignments: presence
// under an assignment, the distinct assignments that decide a set of properties (within
// fixed budgets), witnesses under which every member of a group is absent, and the test of a
// conditional schema's condition against an object of a resource.
//
// A prefix is the dotted path of the object ("Properties" for a resource's top level); a
// property's path is "<prefix>.<name>".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/budget.hpp"

namespace formwork::schema_validator {

using data_source::compiled_schema::ConditionSchema;
using data_source::compiled_schema::PropMap;

// Distinct scenarios of one path and combined assignments kept.
inline constexpr std::size_t MAX_SCENARIO_ASSIGNMENTS = template_model::budget::SCHEMA_SCENARIO_ASSIGNMENTS_LIMIT;
// Merge attempts while combining with one path, and within one witness search.
inline constexpr std::size_t MAX_MERGE_ATTEMPTS = template_model::budget::SCHEMA_SCENARIO_MERGE_ATTEMPTS_LIMIT;

// Whether the property is present under the assignment (no alternatives at all: true).
bool property_present_under(const SemanticModel& model, std::string_view logical_id, std::string_view prefix,
                            std::string_view name, const ConditionScenario& assignment);

// What a check made under each assignment reads at the paths: only whether each is there (the
// branches on the way to it and around it decide), or the values (the conditions inside them
// as well).
enum class AssignmentReads { Presence, Values };

// The distinct assignments that decide what `reads` names at the given full property paths,
// each containing the resource's filter. An empty list when the resource's filter is none;
// none when a budget ran out (recorded on the model).
std::optional<std::vector<ConditionScenario>> property_scenario_assignments(const SemanticModel& model,
                                                                     std::string_view logical_id,
                                                                     const std::vector<std::string>& paths,
                                                                     AssignmentReads reads);

// The scenarios of the property's alternatives that are present (or absent) and merge with
// `base` into an assignment that can hold; each scenario once, in alternative order.
std::vector<ConditionScenario> property_presence_alternatives(const SemanticModel& model, std::string_view logical_id,
                                                       std::string_view prefix, std::string_view name,
                                                       bool want_present, const ConditionScenario& base);

// An assignment that can hold under which every member of the group is absent.
std::optional<ConditionScenario> all_members_absent_witness(const SemanticModel& model, std::string_view logical_id,
                                                     const std::vector<std::string>& present_names,
                                                     const std::vector<std::string>& members,
                                                     std::string_view prefix);

// Depth-first search for one alternative per list, from `index` on, that merge with `base`
// into an assignment that can hold. `attempts` is shared by the whole search; past
// MAX_MERGE_ATTEMPTS the search ends without a witness and records
// "schemaScenarioMergeAttempts" on the model.
std::optional<ConditionScenario> compatible_alternative_witness(const SemanticModel& model,
                                                         const std::vector<std::vector<ConditionScenario>>& lists,
                                                         std::size_t index, const ConditionScenario& base,
                                                         std::size_t& attempts);

// Whether a conditional schema's condition holds for the object at the prefix.
bool condition_matches_at(const ConditionSchema& condition, const std::vector<std::string>& present_names,
                          const SemanticModel& model, std::string_view logical_id, const PropMap& definitions,
                          std::string_view prefix);

}  // namespace formwork::schema_validator
