#include "formwork/schema_validator/validate/branch_objects.hpp"

#include <algorithm>
#include <utility>

#include "formwork/schema_validator/validate/value_keywords.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::schema_validator {

namespace rv = template_model::resolver;

namespace {

// The branches that can hold, true side first; an Enum is one value.
constexpr template_model::model::BranchWalk SATISFIABLE_BRANCHES{.prune_unsatisfiable = true, .enums = false};

// One way a member's value comes out: there or absent (AWS::NoValue), under a scenario.
struct Presence {
  bool present = true;
  ConditionScenario scenario;
};

// The outcomes of a member value under `base`: one present outcome with `base` when no
// satisfiable branch drops it, else one outcome per satisfiable leaf of its Conditionals.
std::vector<Presence> member_presence(const SemanticModel& model, const rv::ResolvedValuePtr& value,
                                      const ConditionScenario& base) {
  std::vector<Presence> leaves;
  bool dropped = false;
  template_model::model::for_each_branch(
      model, value, base, SATISFIABLE_BRANCHES, [&](const rv::ResolvedValuePtr& v, ConditionScenario&& scenario) {
        const auto* concrete = v->as<rv::Concrete>();
        const bool present = concrete == nullptr || !concrete->value().is_null();
        dropped = dropped || !present;
        leaves.push_back(Presence{present, std::move(scenario)});
        return true;
      });
  if (!dropped) return {Presence{true, base}};
  return leaves;
}

}  // namespace

diagnostics::ScenarioMap scenario_map_of(const ConditionScenario& scenario) {
  diagnostics::ScenarioMap map;
  for (auto& [name, value] : scenario.entries()) map.insert_or_assign(std::move(name), value);
  return map;
}

ConditionScenario common_assignment(const std::vector<const ConditionScenario*>& scenarios) {
  if (scenarios.empty()) return {};
  ConditionScenario shared;
  for (auto& [name, value] : scenarios.front()->entries()) {
    bool everywhere = true;
    for (std::size_t i = 1; i < scenarios.size() && everywhere; ++i)
      everywhere = scenarios[i]->get(name) == std::optional<bool>(value);
    if (everywhere) shared.set(std::move(name), value);
  }
  return shared;
}

std::optional<std::vector<ObjectKeySet>> object_key_sets(const SemanticModel& model, const rv::ResolvedValuePtr& value,
                                                         const UnreadMember& unread) {
  std::vector<ObjectKeySet> out;
  if (value && !append_object_key_sets(model, value, ConditionScenario{}, out, unread)) return std::nullopt;
  return out;
}

bool append_object_key_sets(const SemanticModel& model, const rv::ResolvedValuePtr& value, const ConditionScenario& base,
                            std::vector<ObjectKeySet>& out, const UnreadMember& unread) {
  // Each branch's object (and each variant of a parameter's allowed values) gives its key sets.
  constexpr template_model::model::BranchWalk objects{.prune_unsatisfiable = true, .enums = true};
  return template_model::model::for_each_branch(model, value, base, objects, [&](const rv::ResolvedValuePtr& v,
                                                                                   ConditionScenario&& scenario) {
    if (const auto* concrete = v->as<rv::Concrete>()) {
      const Json& object = concrete->value();
      if (!object.is_object() || is_intrinsic_object(object)) return true;
      ObjectKeySet set{{}, std::move(scenario)};
      set.keys.reserve(object.size());
      // A member that is null (AWS::NoValue) is absent, as in a Map's members below.
      for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().is_null()) set.keys.push_back(it.key());
      if (out.size() >= MAX_OBJECT_KEY_SETS) return false;
      out.push_back(std::move(set));
      return true;
    }
    const auto* map = v->as<rv::Map>();
    if (map == nullptr || (map->entries.size() == 1 && is_intrinsic_key(map->entries.front().key))) return true;
    // The product of the members' presences, kept satisfiable as it grows.
    std::vector<ObjectKeySet> partial{ObjectKeySet{{}, scenario}};
    for (const auto& entry : map->entries) {
      if (unread && unread(entry.key)) {
        for (auto& set : partial) set.keys.push_back(entry.key);
        continue;
      }
      const auto outcomes = member_presence(model, entry.value, scenario);
      if (outcomes.size() == 1 && outcomes.front().present) {
        for (auto& set : partial) set.keys.push_back(entry.key);
        continue;
      }
      std::vector<ObjectKeySet> grown;
      for (const auto& set : partial) {
        for (const auto& outcome : outcomes) {
          auto merged = try_merge_assignments(set.scenario, outcome.scenario);
          if (!merged || !scenario_can_hold(model, *merged)) continue;
          if (grown.size() + out.size() >= MAX_OBJECT_KEY_SETS) return false;
          ObjectKeySet next{set.keys, std::move(*merged)};
          if (outcome.present) next.keys.push_back(entry.key);
          grown.push_back(std::move(next));
        }
      }
      partial = std::move(grown);
    }
    for (auto& set : partial) out.push_back(std::move(set));
    return out.size() <= MAX_OBJECT_KEY_SETS;
  });
}

}  // namespace formwork::schema_validator
