#pragma once
// The builtins that give a policy the resolved value of a resource property: one value, all
// its values, its kind, whether deployment decides part of it, its condition scenarios and
// the items of a list with its conditional branches taken apart. Each reads the model of the
// current evaluation and answers undefined without one.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// resolve(logical_id, path)
NativeResult resolve(const Captured& captured, const Args& args);
// resolve_all(logical_id, path)
NativeResult resolve_all(const Captured& captured, const Args& args);
// is_dynamic(logical_id, path)
NativeResult is_dynamic(const Captured& captured, const Args& args);
// resolve_type(logical_id, path)
NativeResult resolve_type(const Captured& captured, const Args& args);
// resolve_scenarios(logical_id, path): every reachable alternative of the value, each
// {"conditions", "value"} (and "path" for a path with the list placeholder "{}": one entry per
// alternative of each item). A branch or an item that holds a part only deployment knows is
// kept, that part a marker object ({"Ref": target} or {"__dynamic": reason}) matching no
// literal; each value a parameter may take is an alternative of its own; a branch that removes
// the value gives none.
NativeResult resolve_scenarios(const Captured& captured, const Args& args);
// flatten_list(logical_id, path)
NativeResult flatten_list(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
