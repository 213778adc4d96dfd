// Value readers and scenario reachability shared by the resource checks.
#include "formwork/cel_engine/rules/resources_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/resolver/decided_branch.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using template_model::resolver::ResolvedValuePtr;

// A value that only deployment determines (or an enumeration without a concrete candidate)
// becomes null. Without `chosen`, a condition is written {"Fn::If": [name, if_true, if_false]};
// with it, a condition it sets is that branch and one it leaves open is marked with both its
// branches, {"__conditional": name, "__if_true": ..., "__if_false": ...}, as the rule input
// marks it.
Json convert(const ResolvedValue& start, const ConditionScenario* chosen, std::size_t depth) {
  // Bounds the recursion. Counting starts at 0, so a value at exactly MAX_VALUE_DEPTH is still
  // converted and anything deeper is replaced by null.
  if (depth > MAX_VALUE_DEPTH) return nullptr;
  // Conditions that the scenario settles are stepped through before the visit, so with chosen set,
  // the Conditional arm below sees only those left open.
  const ResolvedValue* value = chosen != nullptr ? rv::decided_branch(&start, *chosen) : &start;
  return std::visit(
      [&](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, rv::Concrete>) {
          return v.value();
        } else if constexpr (std::is_same_v<T, rv::List>) {
          Json out = Json::array();
          // An unknown item is written as null and not dropped, so the indexes still match the
          // positions in the original list.
          for (const auto& item : v.items) out.push_back(convert(*item, chosen, depth + 1));
          return out;
        } else if constexpr (std::is_same_v<T, rv::Map>) {
          Json out = Json::object();
          // An unknown value keeps its key and becomes null, so a reader can still tell that the
          // member was written.
          for (const auto& entry : v.entries)
            out[entry.key] = convert(*entry.value, chosen, depth + 1);
          return out;
        } else if constexpr (std::is_same_v<T, rv::Enum>) {
          // The first concrete candidate stands for the whole enumeration, so the result depends
          // on the order of the variants. Code that needs each candidate uses judged_alternatives.
          for (const auto& candidate : v.variants)
            if (const auto* c = candidate->template as<rv::Concrete>()) return c->value();
          return nullptr;
        } else if constexpr (std::is_same_v<T, rv::Conditional>) {
          Json out = Json::object();
          if (chosen != nullptr) {
            out["__conditional"] = v.condition;
            out["__if_true"] = convert(*v.if_true, chosen, depth + 1);
            out["__if_false"] = convert(*v.if_false, chosen, depth + 1);
            return out;
          }
          // The order is fixed by Fn::If: condition name, value if true, value if false.
          Json branches = Json::array();
          branches.push_back(v.condition);
          branches.push_back(convert(*v.if_true, chosen, depth + 1));
          branches.push_back(convert(*v.if_false, chosen, depth + 1));
          out["Fn::If"] = std::move(branches);
          return out;
        } else if constexpr (std::is_same_v<T, rv::Reference>) {
          Json out = Json::object();
          out["Ref"] = v.target;
          return out;
        } else if constexpr (std::is_same_v<T, rv::Dynamic> || std::is_same_v<T, rv::TypedDynamic>) {
          return nullptr;
        } else {
          return nullptr;
        }
      },
      value->variant());
}

}  // namespace

// Keeps three cases apart for each name: absent from present when the scenario leaves the property
// out, in present but not in known when its value isn't known, and in both when it is. The present
// list keeps the views it was given, so the text behind names must outlive the result.
std::vector<PropertyScenario> reachable_property_scenarios(const SemanticModel& model, std::string_view logical_id,
                                                           std::span<const std::string_view> names) {
  std::vector<PropertyScenario> out;
  const auto alternatives = q::property_alternatives(model, logical_id, names, q::DEFAULT_SCENARIO_LIMIT);
  for (const auto& alternative : alternatives.alternatives) {
    // Combinations whose conditions can't hold for this resource are dropped here, so callers
    // needn't test reachability again.
    if (!scenario_is_reachable(model, logical_id, alternative.scenario)) continue;
    PropertyScenario one;
    one.scenario = alternative.scenario;
    for (std::string_view name : names) {
      const q::KnownAlternative* value = alternative.find(name);
      if (value == nullptr) continue;
      one.present.push_back(name);
      if (value->known) one.known[std::string(name)] = value->value;
    }
    out.push_back(std::move(one));
  }
  return out;
}

// The address passed on is not null even for an empty scenario, so open conditions come out with
// the "__conditional" markers and not as Fn::If.
Json resolved_to_json_best_effort(const ResolvedValue& value, const ConditionScenario& chosen) {
  return convert(value, &chosen, 0);
}

// The null scenario is what selects the Fn::If form; no condition is decided, and both branches
// stay in the result.
Json resolved_to_json_preserving_conditionals(const ResolvedValue& value) { return convert(value, nullptr, 0); }

// Judges FifoQueue and QueueName together in each scenario, so a name from one branch isn't held
// against a queue type from another. With FifoQueue true, "orders" goes to fifo_without_suffix;
// with it false, "orders.fifo" goes to standard_with_suffix. Scenarios that share a name are
// collected under that name.
QueueNames queue_names_against_type(const SemanticModel& model, std::string_view logical_id) {
  static constexpr std::array<std::string_view, 2> NAMES = {"FifoQueue", "QueueName"};
  QueueNames out;
  for (const PropertyScenario& s : reachable_property_scenarios(model, logical_id, NAMES)) {
    const auto fifo = s.known.find("FifoQueue");
    const auto name = s.known.find("QueueName");
    // Both values have to be known in the same scenario. A queue that leaves FifoQueue out is
    // therefore not judged here.
    if (fifo == s.known.end() || name == s.known.end() || !name->is_string()) continue;
    const std::string& text = name->get_ref<const std::string&>();
    const bool suffixed = std::string_view(text).ends_with(".fifo");
    if (fifo->is_boolean() && fifo->get<bool>()) {
      // coerce_to_bool gives an optional, and an empty one doesn't equal false, so a value that
      // can't be read as a boolean lands in neither group.
      if (!suffixed) out.fifo_without_suffix[text].push_back(s.scenario);
    } else if (template_model::coercion::coerce_to_bool(*fifo) == false && suffixed) {
      out.standard_with_suffix[text].push_back(s.scenario);
    }
  }
  return out;
}

// Keys Properties and Layers, a segment that isn't a key, then Content give
// "Properties.Layers.*.Content". The first loop only adds up the length, one dot per segment, so
// that the string is allocated once.
std::string full_property_path(const std::vector<data_source::PathSegment>& segments) {
  std::string out;
  std::size_t length = 0;
  for (const auto& segment : segments) {
    const auto* key = std::get_if<data_source::PathKey>(&segment);
    length += (key != nullptr ? key->name.size() : 1) + 1;
  }
  out.reserve(length);
  for (const auto& segment : segments) {
    if (!out.empty()) out.push_back('.');
    if (const auto* key = std::get_if<data_source::PathKey>(&segment))
      out += key->name;
    else
      out.push_back('*');
  }
  return out;
}

// Stops at the first segment that isn't a key, where full_property_path writes "*": Properties,
// Layers, a non-key and Content give "Properties.Layers". The result is empty when the first
// segment is already no key. Both loops must stop at the same place for the reserved length to
// fit.
std::string property_path_prefix(const std::vector<data_source::PathSegment>& segments) {
  std::string out;
  std::size_t length = 0;
  for (const auto& segment : segments) {
    const auto* key = std::get_if<data_source::PathKey>(&segment);
    if (key == nullptr) break;
    length += key->name.size() + 1;
  }
  out.reserve(length);
  for (const auto& segment : segments) {
    const auto* key = std::get_if<data_source::PathKey>(&segment);
    if (key == nullptr) break;
    if (!out.empty()) out.push_back('.');
    out += key->name;
  }
  return out;
}

// The query takes the scenario before the logical id, the reverse of the order used by the helpers
// here.
bool scenario_is_reachable(const SemanticModel& model, std::string_view logical_id,
                           const ConditionScenario& scenario) {
  return q::scenario_reachable_for(model, scenario, logical_id);
}

std::vector<std::pair<Json, ConditionScenario>> judged_alternatives(const SemanticModel& model,
                                                                    std::string_view logical_id,
                                                                    std::string_view path) {
  std::vector<std::pair<Json, ConditionScenario>> out;
  // EachCandidate makes every candidate of an enumeration an alternative of its own, where convert
  // settles for the first concrete one.
  for (auto& alternative : q::known_alternatives(model, logical_id, path, q::EnumReading::EachCandidate)) {
    if (alternative.present && alternative.has_parts)
      out.emplace_back(std::move(alternative.value), std::move(alternative.scenario));
  }
  return out;
}

std::vector<ConditionScenario> fargate_condition_scenarios(const SemanticModel& model, std::string_view logical_id) {
  std::vector<ConditionScenario> out;
  // Every list a branch or a parameter's value gives: a list that names FARGATE beside an item
  // only deployment knows asks for Fargate all the same, and an unknown item never does.
  for (auto& [value, scenario] : judged_alternatives(model, logical_id, "Properties.RequiresCompatibilities")) {
    if (!value.is_array()) continue;
    bool fargate = false;
    for (const Json& item : value) {
      if (item.is_string() && item.get_ref<const std::string&>() == "FARGATE") {
        fargate = true;
        break;
      }
    }
    // Two lists can come with equal scenarios, and reporting each would repeat the same finding.
    // The search through out keeps the first of them and preserves the order found.
    if (fargate && std::find(out.begin(), out.end(), scenario) == out.end()) out.push_back(std::move(scenario));
  }
  return out;
}

// Gives the scenario in which both inputs hold, or nothing if there is none. It works on a copy,
// as merge changes the object it is called on.
std::optional<ConditionScenario> merge_reachable_scenario_conditions(const SemanticModel& model,
                                                                     std::string_view logical_id,
                                                                     const ConditionScenario& first,
                                                                     const ConditionScenario& second) {
  ConditionScenario joined = first;
  // merge fails when the two contradict each other, such as one condition being true in the first
  // and false in the second.
  if (!joined.merge(second)) return std::nullopt;
  // Needed even when both inputs are reachable alone, since conditions that depend on each other
  // can rule out the combination.
  if (!scenario_is_reachable(model, logical_id, joined)) return std::nullopt;
  return joined;
}

// An empty scenario means the finding doesn't depend on conditions, so it is returned unchanged.
// Otherwise the scenario replaces one set earlier and isn't merged with it, so a finding that
// rests on two choices needs their joined scenario.
diagnostics::Diagnostic holding_under(diagnostics::Diagnostic finding, const ConditionScenario& scenario) {
  if (scenario.empty()) return finding;
  diagnostics::ScenarioMap map;
  for (auto& [name, value] : scenario.entries()) map.insert_or_assign(std::move(name), value);
  finding.condition_scenario = std::move(map);
  return finding;
}

// An absent value and one that isn't fully known both give nullopt; a caller that must tell them
// apart has to test the pointer itself.
std::optional<Json> known_alternative_json(const template_model::resolver::ResolvedValuePtr& value) {
  if (value == nullptr) return std::nullopt;
  return q::known_value_json(*value);
}

// False means only that the value isn't known to be this text. It may still turn out equal at
// deployment, so don't read it as a proven difference.
bool known_text_is(const template_model::resolver::ResolvedValuePtr& value, std::string_view text) {
  const auto known = known_alternative_json(value);
  return known && known->is_string() && known->get_ref<const std::string&>() == text;
}

// Overlap means that some other scenario can hold at the same time for this resource. The first
// match ends the search, and an empty list gives false.
bool scenario_overlaps_any(const SemanticModel& model, std::string_view logical_id,
                           const ConditionScenario& scenario, const std::vector<ConditionScenario>& others) {
  for (const ConditionScenario& other : others)
    if (merge_reachable_scenario_conditions(model, logical_id, scenario, other)) return true;
  return false;
}

// Alternatives that are missing, unknown or not text are left out, so an empty result doesn't
// prove that the property is unset.
std::vector<TextAlternative> text_alternatives(const SemanticModel& model, std::string_view logical_id,
                                               std::string_view path) {
  std::vector<TextAlternative> out;
  for (auto& alternative : q::value_alternatives(model, logical_id, path)) {
    const auto* c = alternative.value ? alternative.value->as<rv::Concrete>() : nullptr;
    if (c == nullptr || !c->value().is_string()) continue;
    out.push_back(TextAlternative{c->value().get<std::string>(), std::move(alternative.scenario)});
  }
  return out;
}

// Narrows text_alternatives to text written in the template itself, since a resolved string may
// also have come out of an intrinsic.
std::vector<TextAlternative> literal_text_alternatives(const SemanticModel& model, std::string_view logical_id,
                                                       std::string_view path) {
  std::vector<TextAlternative> out;
  for (auto& alternative : text_alternatives(model, logical_id, path)) {
    // Without conditions the property path is already where the text stands. Under a scenario the
    // text sits inside a branch, so the test has to be made at that branch's path and not at the
    // property's.
    const std::string written = alternative.scenario.empty()
                                    ? std::string(path)
                                    : q::branch_path(model, logical_id, path, alternative.scenario);
    if (!q::is_from_intrinsic(model, logical_id, written)) out.push_back(std::move(alternative));
  }
  return out;
}

// Returns a pointer into the value and not a copy, so it is good only while the value is alive.
// Null covers a missing, unresolved or non-text value.
const std::string* known_text(const ResolvedValuePtr& value) {
  const auto* c = value ? value->as<rv::Concrete>() : nullptr;
  return c != nullptr && c->value().is_string() ? &c->value().get_ref<const std::string&>() : nullptr;
}

// Gives the scenarios in which the object at path is present but sets none of the keys. A scenario
// in which the object itself is missing isn't included, and with no keys every object found
// qualifies.
std::vector<ConditionScenario> object_without_members(const SemanticModel& model, std::string_view logical_id,
                                                      std::string_view path,
                                                      std::initializer_list<std::string_view> keys) {
  std::vector<ConditionScenario> out;
  std::vector<std::string> member_paths;
  member_paths.reserve(keys.size());
  // All paths are built before any is read, because reads refers to these strings and they must
  // stay in place until combined_alternatives is done.
  for (std::string_view key : keys) member_paths.push_back(fmt::format("{}.{}", path, key));
  // The object is read first, so it is values[0] and the member for the k-th key, counted from
  // one, is values[k].
  std::vector<q::PathRead> reads{{logical_id, path}};
  for (const std::string& member : member_paths) reads.push_back({logical_id, member});
  for (auto& combination : q::combined_alternatives(model, reads)) {
    const auto& object = combination.values[0];
    if (object == nullptr) continue;
    const auto* c = object->as<rv::Concrete>();
    // An object shows up either as a Map of resolved entries or as one concrete JSON object.
    // Anything else, such as a list or a text, has no members to look for.
    if (!object->is<rv::Map>() && (c == nullptr || !c->value().is_object())) continue;
    bool none_set = true;
    if (const auto known = q::known_value_json(*object)) {
      // An object written out in full sets a member it names, even as null.
      for (std::string_view key : keys) none_set = none_set && !known->contains(std::string(key));
    } else {
      // The object isn't fully known here, so its members are judged by their own reads in the
      // same combination, where a null pointer means not set. Counting starts at 1 to pass over
      // the object itself.
      for (std::size_t k = 1; k < combination.values.size(); ++k) none_set = none_set && combination.values[k] == nullptr;
    }
    if (none_set) out.push_back(std::move(combination.scenario));
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::resources_extra
