#pragma once
// The alternatives of a list property that conditions choose: the whole Properties, the list
// itself or an item of it under Fn::If. Checks that judge a list as a whole (duplicate items)
// read each alternative with the scenario it holds under, as the template that condition
// assignment chooses would give it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

struct ChosenList {
  Json items;  // an array; a reference inside it is {"Ref": target} ({"Ref": "target.attribute"} for a GetAtt)
  resolved_value::ConditionScenario scenario;
};

// Whether a Conditional is in the value: the value itself, or an item or member at any depth.
bool holds_conditional(const resolver::ResolvedValue& value);

// Whether the resource's whole Properties is chosen by Fn::If that is not read property by
// property (a branch is no object; see distributed_properties.hpp).
bool properties_chosen_by_condition(const SemanticModel& model, std::string_view logical_id);

// The property names the branches of a whole-Properties Fn::If write, each once, in the order
// first met (true branch first), from the branches that can hold; empty when the Properties is
// not chosen whole. A check that reads properties one by one reads each of them through
// `value_alternatives`, which gives its value in each branch.
std::vector<std::string> chosen_property_names(const SemanticModel& model, std::string_view logical_id);

// Lists with more alternatives than this are not enumerated.
inline constexpr std::size_t MAX_CHOSEN_LIST_ALTERNATIVES = budget::LISTED_ALTERNATIVES_LIMIT;

// The list alternatives of the property at `path` when a condition is on the way to it or
// inside it; empty otherwise (the direct reading holds) and when the list has more than
// MAX_CHOSEN_LIST_ALTERNATIVES alternatives. An alternative that is no list, or
// holds a part only deployment knows, is left out.
std::vector<ChosenList> chosen_list_alternatives(const SemanticModel& model,
                                                 std::string_view logical_id, std::string_view path);

// Whether an intrinsic function (other than Fn::If and the AWS::NoValue that removes an item)
// builds a part of the property at `path` in any branch that can hold together with
// `scenario` (any branch at all for the empty scenario): an alternative read under its
// scenario is exempt only where its own branches use one.
bool built_by_intrinsic_in_a_branch(const SemanticModel& model, std::string_view logical_id,
                                    std::string_view path, const resolved_value::ConditionScenario& scenario = {});

// The texts (issues) each alternative of a value gave, in the order found: a text that every
// alternative gave once, under the empty scenario; any other under the scenario of each
// alternative that gave it.
struct TextUnderScenario {
  std::string text;
  resolved_value::ConditionScenario scenario;
};
std::vector<TextUnderScenario> texts_by_alternative(
    const std::vector<std::pair<std::vector<std::string>, resolved_value::ConditionScenario>>& found);

}  // namespace formwork::template_model::model
