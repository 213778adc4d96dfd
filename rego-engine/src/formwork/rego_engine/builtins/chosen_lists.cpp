/*
 * Reports how conditions shape a resource's lists and its property names. The model does the
 * searching; the code here converts scenarios to JSON on the way out and, for
 * built_by_intrinsic_in_a_branch, from a policy value to a scenario on the way in.
 */
#include "formwork/rego_engine/builtins/chosen_lists.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/graph.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

NativeResult chosen_list_alternatives(const ModelCall<2>& call) {
  Json out = Json::array();
  for (auto& list : model::chosen_list_alternatives(call.model, call.text[0], call.text[1])) {
    Json conditions = Json::object();
    for (auto& [name, truth] : list.scenario.entries()) conditions[std::move(name)] = truth;
    Json one = Json::object();
    one["conditions"] = std::move(conditions);
    // The items are moved out of the model's result, which is why the loop takes each list by
    // non-const reference.
    one["value"] = std::move(list.items);
    out.push_back(std::move(one));
  }
  return answer(out);
}

NativeResult built_by_intrinsic_in_a_branch(const ModelCall<2>& call) {
  template_model::resolved_value::ConditionScenario scenario;
  // The conditions are the third raw argument, since call.text is used only for the id and the
  // path.
  for (auto& [name, truth] : condition_assumptions(call.args[2])) scenario.set(std::move(name), truth);
  return answer(Json(model::built_by_intrinsic_in_a_branch(call.model, call.text[0], call.text[1], scenario)));
}

NativeResult chosen_property_names(const ModelCall<1>& call) {
  std::vector<rego::Value> out;
  for (std::string& name : model::chosen_property_names(call.model, call.text[0])) out.push_back(rego::Value::string(std::move(name)));
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace formwork::rego_engine::builtins
