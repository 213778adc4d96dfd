#pragma once
// The builtins that give a policy a list whose items conditions choose, item by item, read by
// the model's list reader (list_alternatives.hpp).
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// list_positions(logical_id, path): the item positions [0, 1, ...] of the list at the path, as
// many as its longest alternative holds; a policy reads each item at its position through
// value_alternatives or combined_alternatives.
NativeResult list_positions(const ModelCall<2>& call);
// list_tallies(logical_id, path, member, value, extra_paths): one object per reachable scenario
// under which the value at the path is a list, {"conditions": {...}, "items": n, "others": n,
// "alternatives": [one alternative per extra path, as value_alternatives gives it]}. "items"
// counts the items present (at most 2); "others" those of them whose member (the item itself
// for "") is not the known value `value` (at most 2).
NativeResult list_tallies(const ModelCall<3>& call);

}  // namespace formwork::rego_engine::builtins
