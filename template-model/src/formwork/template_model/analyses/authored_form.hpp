#pragma once
// How a template author wrote a property: the literal JSON, or the reference rebuilt as the
// object its author wrote ({"Ref": id} or {"Fn::GetAtt": [id, attribute]}).
#include <optional>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::authored {

// The object an author writes for a reference of this kind; none for Sub and DependsOn.
std::optional<Json> authored_ref_form(std::string_view target, const resolver::RefKind& kind);

// The property at the path (with or without its leading "Properties.") as written: a literal
// value as itself, a reference as its authored form. A value of any other kind is looked up
// among the resource's outgoing references by the path; none when nothing matches, or when
// the reference found is a Sub or DependsOn.
std::optional<Json> authored_form(const model::SemanticModel& model, std::string_view logical_id,
                                  std::string_view path);

// The same for the branch of the property's Fn::If the scenario chooses ("Ref P" written in that
// branch gives {"Ref": "P"}, as written directly it would).
std::optional<Json> branch_authored_form(const model::SemanticModel& model, std::string_view logical_id,
                                         std::string_view path, const resolved_value::ConditionScenario& scenario);

}  // namespace formwork::template_model::authored
