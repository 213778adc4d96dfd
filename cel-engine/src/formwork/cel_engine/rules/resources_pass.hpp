#pragma once
// The resource-rule pass: one native rule function that runs the resource-type specific
// checks in a fixed order, opening with unknown AWS resource types. Findings come out in
// check order and, within a check, in the order of its walk; the pass neither sorts nor
// removes duplicates. Never fails: values only deployment determines are passed over.
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::resources_extra {

std::vector<diagnostics::Diagnostic> eval_extra_resources(const EvalContext& ctx);

}  // namespace formwork::cel_engine::rules::resources_extra
