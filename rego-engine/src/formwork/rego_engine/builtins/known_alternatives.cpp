/*
 * Hands two text arguments to the model's queries and turns the results into Rego values, writing
 * each scenario as an object of condition name to truth value.
 */
#include "formwork/rego_engine/builtins/known_alternatives.hpp"

#include <cstdint>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

NativeResult known_alternatives(const ModelCall<2>& call) {
  Json out = Json::array();
  for (auto& a : model::known_alternatives(call.model, call.text[0], call.text[1])) {
    Json one = Json::object();
    Json conditions = Json::object();
    for (auto& [name, truth] : a.scenario.entries()) conditions[std::move(name)] = truth;
    one["conditions"] = std::move(conditions);
    one["present"] = a.present;
    one["known"] = a.known;
    // Without parts the member is left out, while "present" and "known" are written for each
    // alternative.
    if (a.has_parts) one["value"] = std::move(a.value);
    out.push_back(std::move(one));
  }
  return answer(out);
}

NativeResult most_list_items(const ModelCall<2>& call) {
  // The explicit `Json` selects the JSON overload of `answer` and keeps the count an unsigned
  // 64-bit integer.
  return answer(Json(static_cast<std::uint64_t>(model::most_list_items(call.model, call.text[0], call.text[1]))));
}

NativeResult null_member_scenarios(const ModelCall<2>& call) {
  Json out = Json::array();
  for (const auto& scenario : model::null_member_scenarios(call.model, call.text[0], call.text[1])) {
    Json conditions = Json::object();
    for (auto& [name, truth] : scenario.entries()) conditions[std::move(name)] = truth;
    // A scenario without entries still adds an empty object, so the list has one element per
    // scenario.
    out.push_back(std::move(conditions));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins
