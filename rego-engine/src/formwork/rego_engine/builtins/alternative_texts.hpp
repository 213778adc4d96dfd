#pragma once
// The builtin that gives a policy every text the value at a path can take, per alternative:
// for checks that judge each literal a value may hold (an enumeration's candidates included).
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// value_alternative_texts(logical_id, path): one object per reachable alternative that holds a
// value, {"conditions": {name: truth, ...}, "texts": [...]}, "texts" being the concrete strings
// of that alternative's value (a list item by item, an enumeration candidate by candidate).
NativeResult value_alternative_texts(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
