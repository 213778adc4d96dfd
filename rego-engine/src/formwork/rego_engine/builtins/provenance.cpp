#include "formwork/rego_engine/builtins/provenance.hpp"

#include <optional>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/authored_form.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

NativeResult from_form(const std::optional<Json>& form) {
  return form ? answer(*form) : NativeResult::undefined();
}

}  // namespace

NativeResult is_from_intrinsic(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::is_from_intrinsic(*m, (*t)[0], (*t)[1])));
}

NativeResult is_from_parameter(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::is_from_parameter(*m, (*t)[0], (*t)[1])));
}

NativeResult value_identity(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  auto identity = model::value_identity(*m, (*t)[0], (*t)[1]);
  if (!identity) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::move(*identity)));
}

NativeResult follow_ref(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto target = model::follow_ref(*m, (*t)[0], (*t)[1]);
  if (!target) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::string(*target)));
}

NativeResult authored_form(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  return from_form(template_model::authored::authored_form(*m, id, path));
}

}  // namespace formwork::rego_engine::builtins
