#pragma once
// Facts of the resource-provider schemas from the captured schema-metadata catalog (built-in
// and overlay types) and GetAtt data, and the string-length range of a property's possible
// values. Only `estimated_string_length_bounds` reads the evaluation context.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// The store of per-type answers that `Captured::schema_answers` points to.
std::shared_ptr<SchemaAnswers> make_schema_answers();

// schema_properties(type), schema_required(type): name lists, empty for an unknown type.
NativeResult schema_properties(const TextCall<1>& call);
NativeResult schema_required(const TextCall<1>& call);
// schema_type(type, property) and attribute_type(type, attribute): the property's JSON type
// name; undefined when the type or the name is unknown.
NativeResult schema_type(const TextCall<2>& call);
NativeResult attribute_type(const TextCall<2>& call);
// schema_enum(type, property): the allowed values, empty when there are none.
NativeResult schema_enum(const TextCall<2>& call);
// getatt_attribute_names(type): the attributes Fn::GetAtt may read from a resource of that type,
// undefined when the type's attributes are not known.
NativeResult getatt_attribute_names(const TextCall<1>& call);
// getatt_return_type(type, attribute): the attribute's JSON type name, "string" when unknown.
NativeResult getatt_return_type(const TextCall<2>& call);
// schema_string_length(type, property): {"minLength", "maxLength"} as far as known, or
// undefined.
NativeResult schema_string_length(const TextCall<2>& call);
// schema_string_lengths(type): {property: schema_string_length(type, property)} for each of the
// type's properties that has one; empty for an unknown type.
NativeResult schema_string_lengths(const TextCall<1>& call);
// schema_requires_unique_items(type, property): false unless the schema demands it.
NativeResult schema_requires_unique_items(const TextCall<2>& call);
// schema_never_replaced(type): whether no property change makes CloudFormation replace a
// resource of the type (its schema has no create-only property); false for an unknown type.
NativeResult schema_never_replaced(const TextCall<1>& call);
// estimated_string_length_bounds(logical_id, path): {"shortest", "longest"}, or undefined.
NativeResult estimated_string_length_bounds(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
