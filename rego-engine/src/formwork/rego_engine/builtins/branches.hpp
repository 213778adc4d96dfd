#pragma once
// The builtins that read references and list items inside the branches of Fn::If as they are
// read written directly: the branch of a reference (its path without the branch steps and the
// scenario of the branches), and the item count of a list that conditions may choose.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// reference_branch(logical_id, source_path, condition_context): {"path": the source path
// without its "Fn::If.N" steps, "conditions": {name: truth, ...}}; undefined when the branches
// cannot hold (together or with the resource's Condition). `condition_context` is the
// reference's "conditionContext" ("" for none).
NativeResult reference_branch(const ModelCall<3>& call);
// source_path_branch(logical_id, source_path): the same for anything found at a properties
// path with branch steps, the conditions read from the Fn::If values on the way.
NativeResult source_path_branch(const ModelCall<2>& call);
// mapping_use_branches(logical_id, mapping): the branches of the resource's Fn::FindInMap
// uses of the mapping, [{"path", "conditions"}, ...] (one per set of enclosing branches, a use
// outside every Fn::If alone with {}); undefined when the model records no use of it.
NativeResult mapping_use_branches(const ModelCall<2>& call);
// parameter_default_ruled_out(logical_id, parameter, conditions): whether the parameter's
// Default cannot be its value under the conditions and the resource's Condition.
NativeResult parameter_default_ruled_out(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
