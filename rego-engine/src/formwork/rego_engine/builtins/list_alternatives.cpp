/*
 * Asks the model's list reader about a list whose items conditions choose and turns what it finds
 * into JSON for a policy. One builtin answers with positions alone. The other gives the reader a
 * test against an expected value and makes one object of each tally that comes back. Both read the
 * logical id and path from the texts of the call.
 */
#include "formwork/rego_engine/builtins/list_alternatives.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;

namespace {

constexpr std::size_t TALLY_CAP = 2;

}  // namespace

NativeResult list_positions(const ModelCall<2>& call) {
  Json out = Json::array();
  const std::size_t n = model::list_positions(call.model, call.text[0], call.text[1]);
  for (std::size_t i = 0; i < n; ++i) out.push_back(i);
  return answer(out);
}

NativeResult list_tallies(const ModelCall<3>& call) {
  // The first three arguments are already in call.text, so the expected value is argument 3 and
  // the extra paths are argument 4.
  const Json expected = general(call.args, 3);
  const auto* extras = array_items(call.args, 4);
  if (extras == nullptr) return not_an_array();
  std::vector<std::string> extra_paths;
  for (const rego::Value& extra : *extras) {
    if (!extra.is_string()) return not_a_string();
    extra_paths.emplace_back(extra.as_string());
  }
  // The views point into extra_paths, which must stay unchanged until the reader is done.
  const std::vector<std::string_view> extra_views(extra_paths.begin(), extra_paths.end());
  const std::string_view member = call.text[2];
  const auto is_other = [&expected, member](const rv::ResolvedValuePtr& value) {
    if (member.empty()) return false;
    if (value == nullptr) return true;
    // A value with no fully known JSON counts as different, because it cannot be shown to equal
    // the expected one.
    const auto known = model::known_value_json(*value);
    return !known || *known != expected;
  };
  Json out = Json::array();
  for (const auto& tally : model::list_tallies(call.model, call.text[0], call.text[1], member, is_other, TALLY_CAP, extra_views)) {
    Json one = Json::object();
    one["conditions"] = conditions_json(tally.scenario);
    one["items"] = tally.items;
    one["others"] = tally.others;
    Json values = Json::array();
    for (const auto& value : tally.values) values.push_back(alternative_json(value));
    one["alternatives"] = std::move(values);
    out.push_back(std::move(one));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins
