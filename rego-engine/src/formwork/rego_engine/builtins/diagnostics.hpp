#pragma once
// The finding builtins that carry more than a path: the source path of the authored node
// behind a value found under one scenario, or the condition scenario the finding holds under.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// make_diag_at_source(rule_id, severity, resource, effective_path, source_path, message): the
// finding is placed at the source path's span.
NativeResult make_diag_at_source(const ModelCall<6>& call);
// make_diag_conditional(rule_id, severity, resource, path, message, scenario)
NativeResult make_diag_conditional(const ModelCall<5>& call);

}  // namespace formwork::rego_engine::builtins
