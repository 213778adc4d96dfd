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
  Json out = Json::object();
  for (const auto& [name, value] : alternative.set)
    out[name] = value.has_parts ? value.value : Json{{"__dynamic", "known only at deployment"}};
  return out;
}

// The alternatives of a value folded back into the Fn::If form they come from: a condition
// every alternative names (else the first one names) decides between those that hold on each
// side of it, one that leaves it open holding on both; an absent alternative is null. The
// recursion goes one condition deeper per level, so no deeper than the Fn::If nesting.
Json folded_alternatives(const std::vector<const model::ValueAlternative*>& alternatives,
                         std::unordered_set<std::string>& decided) {
  const auto render = [](const model::ValueAlternative& a) {
    return a.present() ? resolved_to_json_preserving_conditionals(*a.value) : Json(nullptr);
  };
  std::optional<std::string> chosen;
  for (const auto& entry : alternatives.front()->scenario.entries()) {
    const std::string& name = entry.first;
    if (decided.contains(name)) continue;
    if (!chosen) chosen = name;
    const bool everywhere = std::all_of(alternatives.begin(), alternatives.end(),
                                        [&name](const auto* a) { return a->scenario.get(name).has_value(); });
    if (everywhere) {
      chosen = name;
      break;
    }
  }
  if (alternatives.size() == 1 || !chosen) return render(*alternatives.front());
  std::vector<const model::ValueAlternative*> sides[2];
  for (const auto* a : alternatives) {
    const auto truth = a->scenario.get(*chosen);
    if (truth != false) sides[0].push_back(a);
    if (truth != true) sides[1].push_back(a);
  }
  decided.insert(*chosen);
  Json out;
  if (sides[1].empty()) {
    out = folded_alternatives(sides[0], decided);
  } else if (sides[0].empty()) {
    out = folded_alternatives(sides[1], decided);
  } else {
    Json if_true = folded_alternatives(sides[0], decided);
    out = Json::object();
    out["Fn::If"] = Json::array({*chosen, std::move(if_true), folded_alternatives(sides[1], decided)});
  }
  decided.erase(*chosen);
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
  if (const auto* c = value.as<rv::Conditional>()) {
    Json out = Json::object();
    out["Fn::If"] = Json::array({c->condition, resolved_to_json_preserving_conditionals(*c->if_true),
                                 resolved_to_json_preserving_conditionals(*c->if_false)});
    return out;
  }
  return resolved_value_to_json_static(value);
}

NativeResult properties_scenarios(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto* requested = array_items(args, 1);
  if (requested == nullptr) return not_an_array();
  NameSet names;
  std::vector<std::string_view> name_list;
  for (const rego::Value& n : *requested) {
    if (!n.is_string()) return not_a_string();
    if (names.insert(n.as_string()).second) name_list.push_back(n.as_string());
  }
  const std::string_view id = (*t)[0];
  const auto alternatives = model::property_alternatives(*m, id, name_list, POLICY_QUESTION_SCENARIO_LIMIT);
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

NativeResult property_presence(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, name] = *t;
  // Built as the interpreter's values at once (policies ask for every resource): the two
  // member names in their order, shared by every answer.
  static const rego::Value conditions_key = rego::Value::string("conditions");
  static const rego::Value present_key = rego::Value::string("present");
  std::vector<rego::Value> out;
  if (model::resource(*m, id) == nullptr) return NativeResult::of(rego::Value::array(std::move(out)));
  auto entry = [&](bool present, const model::ConditionScenario& scenario) {
    std::vector<rego::Entry> conditions;
    for (auto& [condition, truth] : scenario.entries()) {
      conditions.emplace_back(rego::Value::string(std::move(condition)), rego::Value::boolean(truth));
    }
    out.push_back(rego::Value::sorted_object({{conditions_key, rego::Value::sorted_object(std::move(conditions))},
                                              {present_key, rego::Value::boolean(present)}}));
  };
  // Each branch above the property (a whole-Properties Fn::If included), as the one reader of
  // values at a path gives it; a value written as null holds nothing.
  for (const auto& a : model::value_alternatives(*m, id, std::string("Properties.").append(name))) {
    const auto* c = a.present() ? a.value->as<rv::Concrete>() : nullptr;
    entry(a.present() && (c == nullptr || !c->value().is_null()), a.scenario);
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult scenario_source_path(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  model::ConditionScenario scenario;
  for (auto& [name, truth] : condition_assumptions(args[2])) scenario.set(std::move(name), truth);
  auto path = model::scenario_source_path(*m, (*t)[0], (*t)[1], scenario);
  return NativeResult::of(rego::Value::string(path ? std::move(*path) : std::string((*t)[1])));
}

NativeResult has_unresolved_scenario(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::of(rego::Value::boolean(true));
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::has_unresolved_scenario(*m, (*t)[0], (*t)[1])));
}

NativeResult resolve_preserving_conditionals(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  const auto v = model::value_at(*m, id, path);
  if (v != nullptr) return answer(resolved_to_json_preserving_conditionals(*v));
  // Below a whole-Properties Fn::If: the branches' values, as the Fn::If written at the
  // property gives them.
  const auto alternatives = model::value_alternatives(*m, id, path);
  const bool somewhere = std::any_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return a.present(); });
  if (!somewhere) return NativeResult::undefined();
  std::vector<const model::ValueAlternative*> all;
  all.reserve(alternatives.size());
  for (const auto& a : alternatives) all.push_back(&a);
  std::unordered_set<std::string> decided;
  return answer(folded_alternatives(all, decided));
}

}  // namespace formwork::rego_engine::builtins
