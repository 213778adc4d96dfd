#pragma once
// Which values a value check may look at: deferral of constraints for values that a
// parameter or an unresolved intrinsic function still changes, the outermost condition
// scenarios of a resolved value, and the dependency keywords of list items.
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::schema_validator {

// A JSON value and the scenario under which it holds.
using JsonValueScenario = std::pair<Json, ConditionScenario>;

// The same read in place: the value and the scenario stay where they are (a scenario list, or
// the resolved value of the model) while the checks read them, so a concrete value is not
// copied to be looked at.
struct JsonValueScenarioRef {
  const Json& first;
  const ConditionScenario& second;
};

// Views of every pair of the list, in order (the list must outlive them and stay unchanged).
std::vector<JsonValueScenarioRef> scenario_refs(const std::vector<JsonValueScenario>& scenarios);

// Whether the value constraints of the property wait for deployment: a parameter is
// referenced at or below the path (under a context that can hold with the scenario), or the
// value contains an unresolved intrinsic object or intrinsic-produced text with "${".
bool defer_value_constraints(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                             const Json& value, const ConditionScenario& scenario);

// Appends one (JSON value, scenario) pair per outermost conditional or enumerated
// alternative; nested alternatives stay in their JSON form. References and deployment-time
// values give nothing.
void collect_outer_value_scenarios(const template_model::resolver::ResolvedValue& value, const ConditionScenario& scenario,
                                   std::vector<JsonValueScenario>& out);

// The dependent-required and dependent-excluded keywords of the item schema, on every object
// element of the list at the path.
void validate_array_item_constraints(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                     std::string_view logical_id, std::string_view path,
                                     const data_source::compiled_schema::PropSchema& item_schema);

}  // namespace formwork::schema_validator
