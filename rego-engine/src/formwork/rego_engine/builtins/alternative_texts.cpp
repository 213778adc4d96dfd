/*
 * Lists the alternatives of one property value together with the strings each can hold, writing
 * one JSON object for each alternative that has a value.
 */
#include "formwork/rego_engine/builtins/alternative_texts.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

NativeResult value_alternative_texts(const ModelCall<2>& call) {
  Json out = Json::array();
  for (const auto& a : model::value_alternatives(call.model, call.text[0], call.text[1])) {
    // An alternative without a value is skipped here, before its pointer is dereferenced below.
    if (!a.present()) continue;
    std::vector<std::string> strings;
    template_model::region_enums::collect_concrete_strings(*a.value, strings);
    Json one = Json::object();
    one["conditions"] = conditions_json(a.scenario);
    Json found = Json::array();
    for (std::string& s : strings) found.push_back(std::move(s));
    // Stays an empty array when the value holds no concrete string, so the alternative is still
    // listed.
    one["texts"] = std::move(found);
    out.push_back(std::move(one));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins
