#pragma once
// The builtins that give a policy the alternatives of a value it looks inside, the conditions
// inside the value decided too (known_alternatives.hpp of the model). Each alternative is an
// object:
//   {"conditions": {name: truth, ...}, "present": bool, "known": bool, "value": v}
// where "value" is there only for a literal, list or object (a reference inside it as
// {"Ref": target}, another part only deployment knows as {"__dynamic": reason}), and "known"
// says whether every part of it is known before deployment.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// known_alternatives(logical_id, path): the reachable alternatives of the value at the path.
NativeResult known_alternatives(const ModelCall<2>& call);
// most_list_items(logical_id, path): the most items the list at the path has in any
// alternative, items a branch removes included (0 when it is never a list).
NativeResult most_list_items(const ModelCall<2>& call);

// null_member_scenarios(logical_id, path): the scenarios ([{name: truth, ...}, ...]) under
// which the value at the path is a member written as null in the object that holds it.
NativeResult null_member_scenarios(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
