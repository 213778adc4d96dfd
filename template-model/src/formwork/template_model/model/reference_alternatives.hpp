#pragma once
// What a value that conditions may choose refers to, branch by branch, read through the one
// reader of conditional values (value_alternatives.hpp).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

// Whether conditions choose among the alternatives (more than one, or one that holds only
// under some scenario).
bool chosen_by_conditions(std::span<const ValueAlternative> alternatives);

// One logical id the value at a path refers to, with the scenario of the branch that writes
// the reference.
struct ReferenceAlternative {
  std::string target;
  resolved_value::ConditionScenario scenario;
};

// The references of the alternatives at (logical_id, path): a branch that refers to something
// (a Ref or a GetAtt) gives its target under the branch's scenario; other branches give none.
// A value no condition chooses gives what `follow_ref` gives, with the empty scenario.
std::vector<ReferenceAlternative> reference_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                         std::string_view path);

}  // namespace formwork::template_model::model
