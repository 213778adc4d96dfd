#pragma once
// Native rules on conditions: references between conditional resources whose conditions
// exclude each other, DependsOn on a conditional resource without a matching condition, and
// Fn::If branches that no condition scenario can reach.
//
// Both functions read the semantic model alone. Condition questions go to the model's
// condition search within its budgets: an implication or exclusion it cannot prove counts as
// absent and an undecided assignment as satisfiable, so an exhausted budget makes no
// unreachable-branch finding.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/common/json_fwd.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::cel_engine::rules::conditions {

std::vector<diagnostics::Diagnostic> eval_condition_dependencies(const EvalContext& ctx);

std::vector<diagnostics::Diagnostic> eval_unreachable_if_branches(const EvalContext& ctx);

// Appends a finding for every Fn::If branch inside `value`, a value as the template writes it
// (path `path`, reached under `assignment`), that no deployment takes. Iterative: nesting costs
// heap, not stack.
void find_unreachable_branches(std::vector<diagnostics::Diagnostic>& out, const EvalContext& ctx,
                               std::string_view logical_id, const Json& value,
                               std::string_view path,
                               const template_model::resolved_value::ConditionScenario& assignment);

}  // namespace formwork::cel_engine::rules::conditions
