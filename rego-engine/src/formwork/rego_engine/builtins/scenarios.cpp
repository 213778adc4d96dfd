/*
 * Lets a policy judge a resource scenario by scenario: what chosen properties hold in each one,
 * which path a value comes from in a given one, and whether a value stays unresolved in some. The
 * model and the leading text arguments arrive ready in the call, so only the remaining arguments
 * are read here. A separate recursion turns a resolved value into JSON with its conditionals still
 * in place.
 */
#include "formwork/rego_engine/builtins/scenarios.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/rego_engine/builtins/graph.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;

namespace {

Json conditions_object(const model::ConditionScenario& scenario) {
  Json o = Json::object();
  for (auto& [name, truth] : scenario.entries()) o[name] = truth;
  return o;
}

using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The properties one alternative sets, as the value reader gives them: a value with no parts to
// judge (a reference, a value only deployment knows) is present all the same, as a marker that
// matches no literal.
Json requested_properties(const model::PropertyAlternative& alternative) {
  // A property the alternative does not set has no key here, which a policy can tell from a key
  // that holds the marker.
  Json out = Json::object();
  for (const auto& [name, value] : alternative.set)
    out[name] = value.has_parts ? value.value : Json{{"__dynamic", "known only at deployment"}};
  return out;
}

}  // namespace

// Resolved values nest no deeper than the template readers allow, so the recursion is bounded.
Json resolved_to_json_preserving_conditionals(const ResolvedValue& value) {
  if (const auto* l = value.as<rv::List>()) {
    Json out = Json::array();
    for (const auto& item : l->items) out.push_back(resolved_to_json_preserving_conditionals(*item));
    return out;
  }
  if (const auto* map = value.as<rv::Map>()) {
    Json out = Json::object();
    for (const auto& entry : map->entries) out[entry.key] = resolved_to_json_preserving_conditionals(*entry.value);
    return out;
  }
  // Both branches go through the same recursion, so a conditional inside a branch keeps its own
  // "Fn::If" in turn.
  if (const auto* c = value.as<rv::Conditional>()) {
    Json out = Json::object();
    out["Fn::If"] = Json::array({c->condition, resolved_to_json_preserving_conditionals(*c->if_true),
                                 resolved_to_json_preserving_conditionals(*c->if_false)});
    return out;
  }
  // Lists, maps and conditionals are all handled above, as the static form of a container need not
  // keep the conditionals inside it.
  return resolved_value_to_json_static(value);
}

NativeResult properties_scenarios(const ModelCall<1>& call) {
  const auto* requested = array_items(call.args, 1);
  if (requested == nullptr) return not_an_array();
  // The set spots repeats and the list keeps the order of first mention: ["A", "B", "A"] is asked
  // as A, B.
  NameSet names;
  std::vector<std::string_view> name_list;
  for (const rego::Value& n : *requested) {
    if (!n.is_string()) return not_a_string();
    if (names.insert(n.as_string()).second) name_list.push_back(n.as_string());
  }
  const std::string_view id = call.text[0];
  const auto alternatives = model::property_alternatives(call.model, id, name_list, POLICY_QUESTION_SCENARIO_LIMIT);
  // The alternatives of a curtailed question are dropped, since a policy would take a partial list
  // for all scenarios. The stop is noted before returning, as undefined alone would not show it.
  if (alternatives.curtailed) {
    eval_context::note_stopped_question(id);
    return NativeResult::undefined();
  }
  Json out = Json::array();
  for (const auto& s : alternatives.alternatives) {
    Json o = Json::object();
    o["properties"] = requested_properties(s);
    o["conditions"] = conditions_object(s.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult scenario_source_path(const ModelCall<2>& call) {
  model::ConditionScenario scenario;
  for (auto& [name, truth] : condition_assumptions(call.args[2])) scenario.set(std::move(name), truth);
  auto path = model::scenario_source_path(call.model, call.text[0], call.text[1], scenario);
  // When the model finds no path for the scenario, the path asked about is given back, so the
  // answer is a string either way.
  return NativeResult::of(rego::Value::string(path ? std::move(*path) : std::string(call.text[1])));
}

NativeResult has_unresolved_scenario(const ModelCall<2>& call) {
  return NativeResult::of(rego::Value::boolean(model::has_unresolved_scenario(call.model, call.text[0], call.text[1])));
}

}  // namespace formwork::rego_engine::builtins
