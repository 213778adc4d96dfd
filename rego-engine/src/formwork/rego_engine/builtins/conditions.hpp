#pragma once
// The builtins that ask about condition combinations through the model's satisfiability
// search (an undecided search counts as satisfiable): implication of a conjunction, whether
// two resources can exist together, whether a property can be missing, and the Fn::If
// branches no deployment can take.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/rego_engine/builtins/conventions.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::rego_engine::builtins {

// conjunction_implies(source, fn_if, target), each a condition name or null
NativeResult conjunction_implies(const Captured& captured, const Args& args);
// conditions_compatible(logical_id, logical_id)
NativeResult conditions_compatible(const Captured& captured, const Args& args);
// property_can_be_absent(logical_id, path); false outside a validation
NativeResult property_can_be_absent(const Captured& captured, const Args& args);
// output_value_removed_scenarios(output name): the condition objects under which the output's
// Value is AWS::NoValue, chosen by Fn::If; [] outside a validation
NativeResult output_value_removed_scenarios(const Captured& captured, const Args& args);
// chosen_empty_joins(logical_id, or "" for the outputs): [{"path", "conditions"}] for each
// empty-delimiter Fn::Join simple only under some choices of its items, one per choice that can
// hold; [] outside a validation
NativeResult chosen_empty_joins(const Captured& captured, const Args& args);
// unreachable_if_branches(logical_id or "__output__" + output name); [] outside a validation
NativeResult unreachable_if_branches(const Captured& captured, const Args& args);

// Appends one {"resourceId", "path", "message"} object per Fn::If branch of `value`, a value as
// the template writes it, that no deployment under the assumptions takes, in walk order (a true
// branch and all it holds before the false branch). The walk is the model's.
void collect_unreachable_branches(const template_model::model::SemanticModel& m, std::string_view logical_id,
                                  const Json& value, std::string_view path,
                                  const template_model::resolved_value::ConditionScenario& assumptions,
                                  std::vector<rego::Value>& out);

}  // namespace formwork::rego_engine::builtins
