#include "formwork/rego_engine/builtins/chosen_lists.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/graph.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

NativeResult chosen_list_alternatives(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  for (auto& list : model::chosen_list_alternatives(*m, (*t)[0], (*t)[1])) {
    Json conditions = Json::object();
    for (auto& [name, truth] : list.scenario.entries()) conditions[std::move(name)] = truth;
    Json one = Json::object();
    one["conditions"] = std::move(conditions);
    one["value"] = std::move(list.items);
    out.push_back(std::move(one));
  }
  return answer(out);
}

NativeResult built_by_intrinsic_in_a_branch(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  template_model::resolved_value::ConditionScenario scenario;
  for (auto& [name, truth] : condition_assumptions(args[2])) scenario.set(std::move(name), truth);
  return answer(Json(model::built_by_intrinsic_in_a_branch(*m, (*t)[0], (*t)[1], scenario)));
}

NativeResult chosen_property_names(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  std::vector<rego::Value> out;
  for (std::string& name : model::chosen_property_names(*m, (*t)[0])) out.push_back(rego::Value::string(std::move(name)));
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace formwork::rego_engine::builtins
