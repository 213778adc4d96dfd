#pragma once
// Native rules on DependsOn lists and on references to conditional resources: DependsOn
// entries that name no resource or a resource that may not exist, entries that repeat a
// dependency a reference already makes, and Ref or Fn::GetAtt to a conditional resource that
// nothing guarantees to exist.
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::references {

// Condition questions go to the model's condition search; an implication it cannot prove
// counts as absent and an assignment it cannot decide as satisfiable, so an exhausted search
// budget leads towards reporting. Never fails.
std::vector<diagnostics::Diagnostic> eval_references(const EvalContext& ctx);

}  // namespace formwork::cel_engine::rules::references
