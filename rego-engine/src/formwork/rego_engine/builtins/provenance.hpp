#pragma once
// The builtins that tell a policy where a property value came from rather than the value:
// an intrinsic or a parameter, the resource it refers to, how it was written, and the
// identity text by which equal values of different resources are matched.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// is_from_intrinsic(logical_id, path)
NativeResult is_from_intrinsic(const ModelCall<2>& call);
// is_from_parameter(logical_id, path)
NativeResult is_from_parameter(const ModelCall<2>& call);
// value_identity(logical_id, path)
NativeResult value_identity(const ModelCall<2>& call);
// follow_ref(logical_id, path)
NativeResult follow_ref(const ModelCall<2>& call);
// authored_form(logical_id, path): the literal JSON or the reference as its author wrote it
NativeResult authored_form(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
