#pragma once
// Facts of the resource-provider schemas from the captured schema-metadata catalog (built-in
// and overlay types) and GetAtt data, and the string-length range of a property's possible
// values. Only `estimated_string_length_bounds` reads the evaluation context.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// The store of per-type answers that `Captured::schema_answers` points to.
std::shared_ptr<SchemaAnswers> make_schema_answers();

// schema_properties(type), schema_required(type): name lists, empty for an unknown type.
NativeResult schema_properties(const Captured& captured, const Args& args);
NativeResult schema_required(const Captured& captured, const Args& args);
// schema_type(type, property) and attribute_type(type, attribute): the property's JSON type
// name; undefined when the type or the name is unknown.
NativeResult schema_type(const Captured& captured, const Args& args);
NativeResult attribute_type(const Captured& captured, const Args& args);
// schema_enum(type, property): the allowed values, empty when there are none.
NativeResult schema_enum(const Captured& captured, const Args& args);
// getatt_attribute_names(type): the attributes Fn::GetAtt may read from a resource of that type,
// undefined when the type's attributes are not known.
NativeResult getatt_attribute_names(const Captured& captured, const Args& args);
// getatt_return_type(type, attribute): the attribute's JSON type name, "string" when unknown.
NativeResult getatt_return_type(const Captured& captured, const Args& args);
// schema_string_length(type, property): {"minLength", "maxLength"} as far as known, or
// undefined.
NativeResult schema_string_length(const Captured& captured, const Args& args);
// schema_string_lengths(type): {property: schema_string_length(type, property)} for each of the
// type's properties that has one; empty for an unknown type.
NativeResult schema_string_lengths(const Captured& captured, const Args& args);
// schema_requires_unique_items(type, property): false unless the schema demands it.
NativeResult schema_requires_unique_items(const Captured& captured, const Args& args);
// schema_never_replaced(type): whether no property change makes CloudFormation replace a
// resource of the type (its schema has no create-only property); false for an unknown type.
NativeResult schema_never_replaced(const Captured& captured, const Args& args);
// estimated_string_length_bounds(logical_id, path): {"shortest", "longest"}, or undefined.
NativeResult estimated_string_length_bounds(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
