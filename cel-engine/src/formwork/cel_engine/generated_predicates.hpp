#pragma once
// The value checks of generated rules: short predicate texts over one JSON value `val`,
// recognised by exact text or fixed prefix (byte for byte; every space counts). A check
// describes an offending value; a text outside the set is never satisfied.
//
//   !is_array(val) && !is_null(val)           (and is_string, is_number, is_object,
//   !is_string(val) && !is_number(val) && !is_null(val)          is_boolean)
//   is_object(val) && !has_key(val, "K")
//   is_object(val) && has_key(val, "A") && !has_key(val, "B")
//   is_object(val) && has_key(val, "A") && has_key(val, "B")
//   coerce_to_number(val) > N   /  < N                  N a signed 64-bit integer
//   size(coerce_to_string(val)) > N  /  < N            N unsigned; length in bytes
//   is_array(val) && size(val) > N  /  < N             N unsigned
//   is_array(val) && has_duplicates(val)               equal compact JSON texts
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::cel_engine {

// Whether the value stands for a part only deployment knows: a reference ({"Ref": target}) or
// another such part ({"__dynamic": reason}), as the model's readers mark them inside a value.
bool is_unknown_marker(const Json& value);
// Whether such a marker lies anywhere in the value.
bool holds_unknown_marker(const Json& value);

// Whether `value` satisfies the predicate text `check`; a part only deployment knows satisfies
// no comparison with another part. Never fails.
bool eval_val_check(std::string_view check, const Json& value);

// The value a scenario check tests when a property has no plain JSON alternatives: a
// concrete value as it is; a map of resolved values as an object of its keys, each true;
// anything else null.
Json resolved_value_to_key_stub(const template_model::resolver::ResolvedValue& value);

}  // namespace formwork::cel_engine
