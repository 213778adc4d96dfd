#pragma once
// The builtins that give a policy the template's items as the model holds them: a resource,
// the resource a property refers to, the resources of a type, whether a property is present,
// a parameter's type, a mapping value, the declared transforms, a resource's condition, and
// the property-name walk over a properties object. Each answers undefined outside a
// validation.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// get_resource(logical_id)
NativeResult get_resource(const Captured& captured, const Args& args);
// resolve_ref_target(logical_id, path)
NativeResult resolve_ref_target(const Captured& captured, const Args& args);
// resources_of_type(type)
NativeResult resources_of_type(const Captured& captured, const Args& args);
// has_property(logical_id, path)
NativeResult has_property(const Captured& captured, const Args& args);
// may_hold_property(logical_id, name): whether the resource may hold a value under the
// top-level property: it has the property as written, or an "Fn::If" member (its whole
// Properties block is chosen by a condition), or the template has no such resource
NativeResult may_hold_property(const Captured& captured, const Args& args);
// param_type(name)
NativeResult param_type(const Captured& captured, const Args& args);
// mapping_value(mapping, top_level_key, second_level_key)
NativeResult mapping_value(const Captured& captured, const Args& args);
// has_transform(name)
NativeResult has_transform(const Captured& captured, const Args& args);
// resource_condition(logical_id): null for an unknown resource or one without a condition
NativeResult resource_condition(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
