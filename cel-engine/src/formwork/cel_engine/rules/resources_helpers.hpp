#pragma once
// The ways the resource checks read property values: the value known without deployment,
// every concrete alternative, the items of a list, a resolved value as plain JSON; the text
// forms of a parsed rule-table path; and whether a condition scenario can hold for a
// resource. Stateless; every "not known" case answers nothing or an empty result.
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/rule_tables.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::cel_engine::rules::resources_extra {

using template_model::model::SemanticModel;
using template_model::resolved_value::ConditionScenario;
using template_model::resolver::ResolvedValue;

// Values nested deeper than this convert to null (the model's values are bounded well below).
inline constexpr std::size_t MAX_VALUE_DEPTH = 512;

// The names an SQS queue takes that do not fit its type, judged per reachable condition
// scenario (a name under one condition is held to the FifoQueue setting of the same
// scenario), each name with the scenarios it is wrong under, in byte order: FIFO queues
// (FifoQueue the boolean true) whose name lacks the ".fifo" ending, and queues stated
// standard (FifoQueue false, "false" included) whose name has it.
struct QueueNames {
  std::map<std::string, std::vector<ConditionScenario>> fifo_without_suffix;
  std::map<std::string, std::vector<ConditionScenario>> standard_with_suffix;
};
QueueNames queue_names_against_type(const SemanticModel& model, std::string_view logical_id);

// The named top-level properties in each condition scenario that can hold for the resource:
// one object per scenario, holding each named property whose value in that scenario is fully
// known. Properties read together are judged together, so branches of different conditions
// pair only when their conditions can hold at once. `present` names, per scenario, the
// properties set in it at all (references and deployment-only values included).
struct PropertyScenario {
  Json known = Json::object();
  std::vector<std::string_view> present;
  // The conditions the scenario chooses (the finding of a check that judges it holds under them).
  ConditionScenario scenario;
};
std::vector<PropertyScenario> reachable_property_scenarios(const SemanticModel& model, std::string_view logical_id,
                                                           std::span<const std::string_view> names);

// One plain JSON value for any resolved value: an enumeration its first concrete candidate, a
// reference {"Ref": target}, deployment-only values null. A condition `chosen` sets is its
// branch there; one it leaves open is never read as one of its branches: it is
// {"__conditional": name, "__if_true": ..., "__if_false": ...}, both branches converted alike.
Json resolved_to_json_best_effort(const ResolvedValue& value, const ConditionScenario& chosen = {});
// The same, with conditions kept as {"Fn::If": [name, if_true, if_false]}.
Json resolved_to_json_preserving_conditionals(const ResolvedValue& value);

// "Properties.A.*.B": every segment, the wildcard as "*".
std::string full_property_path(const std::vector<data_source::PathSegment>& segments);
// The key segments before the first wildcard, joined by ".".
std::string property_path_prefix(const std::vector<data_source::PathSegment>& segments);

// Whether the scenario can hold together with the resource's own condition: the model's one
// "can this hold" query (`template_model::model::scenario_reachable_for`).
bool scenario_is_reachable(const SemanticModel& model, std::string_view logical_id,
                           const ConditionScenario& scenario);

// The value at the path in every reachable alternative that has parts to judge (a literal, a
// list or an object), each with its scenario: every branch of the conditions on the way and
// inside it, each value a parameter may take on its own. A part only deployment knows inside
// an alternative stays, as a marker object ({"Ref": target} or {"__dynamic": reason}) that
// matches no literal; an alternative that is wholly such a part, or removes the value, is left
// out.
std::vector<std::pair<Json, ConditionScenario>> judged_alternatives(const SemanticModel& model,
                                                                    std::string_view logical_id,
                                                                    std::string_view path);

// The reachable condition scenarios under which the task definition's
// RequiresCompatibilities lists "FARGATE"; empty when it never does.
std::vector<ConditionScenario> fargate_condition_scenarios(const SemanticModel& model, std::string_view logical_id);

// The two scenarios joined, when they agree on every shared condition and the join can hold.
std::optional<ConditionScenario> merge_reachable_scenario_conditions(const SemanticModel& model,
                                                                     std::string_view logical_id,
                                                                     const ConditionScenario& first,
                                                                     const ConditionScenario& second);

// The finding, holding under the scenario (unchanged for the empty scenario): the scenario of
// the alternative (or combination of alternatives) the finding was found in.
diagnostics::Diagnostic holding_under(diagnostics::Diagnostic finding, const ConditionScenario& scenario);

// The known JSON of one alternative's value (every part known before deployment); none for an
// absent value and for any other.
std::optional<Json> known_alternative_json(const template_model::resolver::ResolvedValuePtr& value);
// Whether one alternative's value is known and is the text.
bool known_text_is(const template_model::resolver::ResolvedValuePtr& value, std::string_view text);

// Whether the scenario can hold together with at least one scenario of the list.
bool scenario_overlaps_any(const SemanticModel& model, std::string_view logical_id,
                           const ConditionScenario& scenario, const std::vector<ConditionScenario>& others);

// Each reachable alternative of the value at the path that is a text known before deployment,
// with the scenario it holds under (a branch holding anything else gives nothing).
struct TextAlternative {
  std::string text;
  ConditionScenario scenario;
};
std::vector<TextAlternative> text_alternatives(const SemanticModel& model, std::string_view logical_id,
                                               std::string_view path);

// The text alternatives whose branch is written as a literal: a branch written as an intrinsic
// function (a Ref included) is left out, as the checks that exempt such a value written
// directly exempt it in a branch too.
std::vector<TextAlternative> literal_text_alternatives(const SemanticModel& model, std::string_view logical_id,
                                                       std::string_view path);

// The text of one alternative (as value_alternatives or combined_alternatives give it) when it
// is a literal text; none for anything else.
const std::string* known_text(const template_model::resolver::ResolvedValuePtr& value);

// The scenarios under which the value at the path is an object (whether or not its parts are
// known) that sets none of the members `keys` (a branch that removes a member included; an
// object written out in full sets a member it names, even as null).
std::vector<ConditionScenario> object_without_members(const SemanticModel& model, std::string_view logical_id,
                                                      std::string_view path,
                                                      std::initializer_list<std::string_view> keys);


}  // namespace formwork::cel_engine::rules::resources_extra
