#include "formwork/rego_engine/builtins/known_alternatives.hpp"

#include <cstdint>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

NativeResult known_alternatives(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  for (auto& a : model::known_alternatives(*m, (*t)[0], (*t)[1])) {
    Json one = Json::object();
    Json conditions = Json::object();
    for (auto& [name, truth] : a.scenario.entries()) conditions[std::move(name)] = truth;
    one["conditions"] = std::move(conditions);
    one["present"] = a.present;
    one["known"] = a.known;
    if (a.has_parts) one["value"] = std::move(a.value);
    out.push_back(std::move(one));
  }
  return answer(out);
}

NativeResult most_list_items(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return answer(Json(static_cast<std::uint64_t>(model::most_list_items(*m, (*t)[0], (*t)[1]))));
}

NativeResult null_member_scenarios(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  for (const auto& scenario : model::null_member_scenarios(*m, (*t)[0], (*t)[1])) {
    Json conditions = Json::object();
    for (auto& [name, truth] : scenario.entries()) conditions[std::move(name)] = truth;
    out.push_back(std::move(conditions));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins
