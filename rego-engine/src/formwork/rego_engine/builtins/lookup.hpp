#pragma once
// The builtins that give a policy the template's items as the model holds them: a resource,
// the resource a property refers to, the resources of a type, whether a property is present,
// a parameter's type, a mapping value, the declared transforms, a resource's condition, and
// the property-name walk over a properties object. Each answers undefined outside a
// validation.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// get_resource(logical_id)
NativeResult get_resource(const ModelCall<1>& call);
// resolve_ref_target(logical_id, path)
NativeResult resolve_ref_target(const ModelCall<2>& call);
// resources_of_type(type)
NativeResult resources_of_type(const ModelCall<1>& call);
// has_property(logical_id, path)
NativeResult has_property(const ModelCall<2>& call);
// may_hold_property(logical_id, name): whether the resource may hold a value under the
// top-level property: it has the property as written, or an "Fn::If" member (its whole
// Properties block is chosen by a condition), or the template has no such resource
NativeResult may_hold_property(const ModelCall<2>& call);
// param_type(name)
NativeResult param_type(const ModelCall<1>& call);
// mapping_value(mapping, top_level_key, second_level_key)
NativeResult mapping_value(const ModelCall<3>& call);
// has_transform(name)
NativeResult has_transform(const ModelCall<1>& call);
// resource_condition(logical_id): null for an unknown resource or one without a condition
NativeResult resource_condition(const ModelCall<1>& call);

}  // namespace formwork::rego_engine::builtins
