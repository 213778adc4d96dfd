#pragma once
// The builtins that give a policy the alternatives of a list property that conditions choose
// (chosen_lists.hpp of the model).
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// chosen_list_alternatives(logical_id, path): [{"conditions": {name: truth}, "value": [...]}]
// for a list with a condition on the way to it or inside it; [] otherwise.
NativeResult chosen_list_alternatives(const ModelCall<2>& call);
// built_by_intrinsic_in_a_branch(logical_id, path, conditions): whether an intrinsic function
// other than Fn::If builds a part of the property in a branch that can hold together with the
// conditions ({name: truth}; {} for any branch).
NativeResult built_by_intrinsic_in_a_branch(const ModelCall<2>& call);
// chosen_property_names(logical_id): the names the branches of a whole-Properties Fn::If
// write, each once, true branch first; [] when the Properties is not chosen whole.
NativeResult chosen_property_names(const ModelCall<1>& call);

}  // namespace formwork::rego_engine::builtins
