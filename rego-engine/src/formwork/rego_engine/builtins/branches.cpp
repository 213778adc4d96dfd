#include "formwork/rego_engine/builtins/branches.hpp"

#include <optional>
#include <string>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/reference_branches.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

NativeResult branch_answer(const std::optional<model::ReferenceBranch>& branch) {
  if (!branch) return NativeResult::undefined();
  Json conditions = Json::object();
  for (auto& [name, truth] : branch->scenario.entries()) conditions[std::move(name)] = truth;
  Json out = Json::object();
  out["path"] = branch->path;
  out["conditions"] = std::move(conditions);
  return answer(out);
}

}  // namespace

NativeResult reference_branch(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<3>(args);
  if (!t) return not_a_string();
  return branch_answer(model::reference_branch(*m, (*t)[0], (*t)[1], (*t)[2]));
}

NativeResult source_path_branch(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return branch_answer(model::source_path_branch(*m, (*t)[0], (*t)[1]));
}

NativeResult parameter_default_ruled_out(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const Json conditions = general(args, 2);
  template_model::resolved_value::ConditionScenario scenario;
  if (conditions.is_object()) {
    for (auto it = conditions.begin(); it != conditions.end(); ++it)
      if (it.value().is_boolean()) scenario.set(it.key(), it.value().get<bool>());
  }
  return NativeResult::of(rego::Value::boolean(model::parameter_default_ruled_out(*m, (*t)[0], (*t)[1], scenario)));
}


}  // namespace formwork::rego_engine::builtins
