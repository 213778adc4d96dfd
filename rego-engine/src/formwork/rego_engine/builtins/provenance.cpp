/*
 * Passes questions about the origin of a property value to the model and wraps the results as Rego
 * values. The logical id and path come as the two texts of the call. The two yes-or-no builtins
 * give a boolean in every case, while the others are undefined when the model has no result.
 */
#include "formwork/rego_engine/builtins/provenance.hpp"

#include <optional>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/authored_form.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

// Only a missing form is undefined; a form that holds JSON null is still passed on as an answer.
NativeResult from_form(const std::optional<Json>& form) {
  return form ? answer(*form) : NativeResult::undefined();
}

}  // namespace

NativeResult is_from_intrinsic(const ModelCall<2>& call) {
  return NativeResult::of(rego::Value::boolean(model::is_from_intrinsic(call.model, call.text[0], call.text[1])));
}

NativeResult is_from_parameter(const ModelCall<2>& call) {
  return NativeResult::of(rego::Value::boolean(model::is_from_parameter(call.model, call.text[0], call.text[1])));
}

NativeResult value_identity(const ModelCall<2>& call) {
  auto identity = model::value_identity(call.model, call.text[0], call.text[1]);
  if (!identity) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::move(*identity)));
}

// Gives the target's name without checking that a resource has it, a check resolve_ref_target does
// make.
NativeResult follow_ref(const ModelCall<2>& call) {
  const auto target = model::follow_ref(call.model, call.text[0], call.text[1]);
  if (!target) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::string(*target)));
}

NativeResult authored_form(const ModelCall<2>& call) {
  const auto [id, path] = call.text;
  return from_form(template_model::authored::authored_form(call.model, id, path));
}

}  // namespace formwork::rego_engine::builtins
