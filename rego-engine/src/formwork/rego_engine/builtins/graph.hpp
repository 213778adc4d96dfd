#pragma once
// The builtins that ask the model about references between template items and about the
// Conditions section: edges into and out of an item, reachability, the items on either end,
// implication between conditions and whether condition truth values can hold together.
#include <string>
#include <utility>
#include <vector>

#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// edges_to(logical_id)
NativeResult edges_to(const Captured& captured, const Args& args);
// edges_from(logical_id)
NativeResult edges_from(const Captured& captured, const Args& args);
// depends_on(a, b): b is reached from a over one or more edges
NativeResult depends_on(const Captured& captured, const Args& args);
// ref_sources(logical_id), one entry per incoming edge
NativeResult ref_sources(const Captured& captured, const Args& args);
// ref_targets(logical_id), one entry per outgoing edge
NativeResult ref_targets(const Captured& captured, const Args& args);
// condition_implies(a, b), each a condition name or null (an item without a condition)
NativeResult condition_implies(const Captured& captured, const Args& args);
// is_satisfiable(assumptions): an object of condition name to truth value
NativeResult is_satisfiable(const Captured& captured, const Args& args);

// The (name, truth) pairs of a policy's object of condition truth values, in the object's
// order; entries that are not a string key with a boolean value are skipped.
std::vector<std::pair<std::string, bool>> condition_assumptions(const rego::Value& value);

}  // namespace formwork::rego_engine::builtins
