#pragma once
// The template language's own view of plain values: type compatibility, port texts, the
// effective type of serverless shorthand types, parameter allowed values, and the nested
// properties named in a set.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// cfn_type_compatible(value, type): whether deployment would accept the value as the type.
NativeResult cfn_type_compatible(const Captured& captured, const Args& args);
// coerce_port_to_string(value): an integer's decimal text or the string itself; undefined
// otherwise.
NativeResult coerce_port_to_string(const Captured& captured, const Args& args);
// effective_resource_type(type): the type a serverless shorthand type stands for.
NativeResult effective_resource_type(const TextCall<1>& call);
// param_allowed_values(name): the parameter's AllowedValues, empty when it has none;
// undefined without a context.
NativeResult param_allowed_values(const ModelCall<1>& call);
// matching_property_paths(properties, names): [{"path", "property", "value"}] for every key
// in the names, depth first, a match before the matches inside its value. The value of a
// match whose value is a plain list or map (no resolution marker) is null.
NativeResult matching_property_paths(const Captured& captured, const Args& args);
// holds_text(value, text): whether the text occurs in a string or an object key at any depth of
// the value (set members and list items included). A walk that looks for the text in keys or
// strings finds nothing in a value for which this is false.
NativeResult holds_text(const Captured& captured, const Args& args);
// settles_no_single_values(value): whether a property value as written (in its marker form)
// already settles that it resolves to no list of single values: a map with no string key
// starting "__" (those stand for values the model works out), or a list whose every item is a
// map with no such key or a list. False for anything else.
NativeResult settles_no_single_values(const Captured& captured, const Args& args);

namespace test_hooks {
// Values that holds_text and matching_property_paths took up on the calling thread, counted
// from its start: the work a test bounds.
std::uint64_t searched_values();
}  // namespace test_hooks

}  // namespace formwork::rego_engine::builtins
