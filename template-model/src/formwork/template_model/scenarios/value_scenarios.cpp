#include "formwork/template_model/scenarios/value_scenarios.hpp"

#include <algorithm>

namespace formwork::template_model::resolved_value {
namespace {

using resolver::Conditional;
using resolver::Enum;
using resolver::List;
using resolver::Map;
using resolver::MapEntry;
using resolver::ValueKind;

// A partial combination: the values chosen so far as a persistent chain (last chosen
// first), so that extending a combination never copies the earlier choices.
struct Chosen {
  ResolvedValuePtr value;
  std::shared_ptr<const Chosen> prev;
};
using ChosenPtr = std::shared_ptr<const Chosen>;

struct Partial {
  ChosenPtr chosen;
  ConditionScenario scenario;
};

// The limit of one list or map step with `items` members.
std::size_t step_limit(std::size_t remaining, std::size_t items) {
  const std::size_t by_cells = std::max<std::size_t>(1, SCENARIO_PRODUCT_CELLS / std::max<std::size_t>(1, items));
  return std::min(remaining, by_cells);
}

// The product rule over per-member alternatives. Answers the final combinations'
// chosen values (in member order) with their scenarios, and the cap flag.
struct ProductResult {
  std::vector<std::pair<std::vector<ResolvedValuePtr>, ConditionScenario>> combos;
  bool capped = false;
};

ProductResult product(const std::vector<const std::vector<ValueScenario>*>& members,
                      const ConditionScenario& base, std::size_t limit) {
  ProductResult result;
  const std::size_t n = members.size();
  limit = std::min(limit, step_limit(limit, n));
  std::vector<Partial> partials;
  partials.push_back(Partial{nullptr, base});
  std::size_t attempts = 0;
  bool out_of_attempts = false;
  std::size_t stage = 0;
  for (; stage < n && !out_of_attempts; ++stage) {
    std::vector<Partial> next;
    next.reserve(std::min(limit, partials.size() * members[stage]->size()));
    bool stop = false;
    for (const auto& p : partials) {
      for (const auto& alt : *members[stage]) {
        if (++attempts > SCENARIO_PRODUCT_ATTEMPTS) {
          out_of_attempts = true;
          stop = true;
          break;
        }
        ConditionScenario merged = p.scenario;
        if (!merged.merge(alt.scenario, base)) continue;  // contradictory: dropped
        if (next.size() >= limit) {
          result.capped = true;
          stop = true;
          break;
        }
        next.push_back(Partial{std::make_shared<const Chosen>(Chosen{alt.value, p.chosen}), std::move(merged)});
      }
      if (stop) break;
    }
    partials = std::move(next);
  }
  if (out_of_attempts) {
    result.capped = true;
    // Combinations cut short before the last member are incomplete and are dropped.
    if (stage < n) partials.clear();
  }
  result.combos.reserve(partials.size());
  for (auto& p : partials) {
    std::vector<ResolvedValuePtr> values(n);
    std::size_t i = n;
    for (const Chosen* c = p.chosen.get(); c != nullptr && i > 0; c = c->prev.get()) values[--i] = c->value;
    result.combos.emplace_back(std::move(values), std::move(p.scenario));
    p.chosen.reset();
  }
  return result;
}

// Alternatives of one member for the list and map steps: the member itself when it
// cannot split (or yields nothing), otherwise its enumeration.
bool member_alternatives(const ResolvedValuePtr& member, const ConditionScenario& base,
                         std::size_t limit, std::vector<ValueScenario>& own) {
  bool flag = false;
  if (contains_scenario_branching(*member)) flag = collect_scenarios(member, base, limit, own);
  if (own.empty()) own.push_back(ValueScenario{member, base});
  return flag;
}

bool expand_list_scenarios(const ResolvedValuePtr& value, const List& list,
                           const ConditionScenario& base, std::size_t max,
                           std::vector<ValueScenario>& out) {
  if (!contains_scenario_branching(*value)) return push_scenario(value, base, max, out);
  if (out.size() >= max) return true;
  const std::size_t remaining = max - out.size();
  const std::size_t limit = step_limit(remaining, list.items.size());
  bool flag = false;
  std::vector<std::vector<ValueScenario>> own(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    flag = member_alternatives(list.items[i], base, limit, own[i]) || flag;
  }
  std::vector<const std::vector<ValueScenario>*> members;
  members.reserve(own.size());
  for (const auto& o : own) members.push_back(&o);
  auto result = product(members, base, limit);
  own.clear();
  out.reserve(out.size() + result.combos.size());
  for (auto& [values, scenario] : result.combos) {
    out.push_back(ValueScenario{ResolvedValue::list(std::move(values)), std::move(scenario)});
  }
  return flag || result.capped;
}

bool expand_map_scenarios(const ResolvedValuePtr& value, const Map& map,
                          const ConditionScenario& base, std::size_t max,
                          std::vector<ValueScenario>& out) {
  if (!contains_scenario_branching(*value)) return push_scenario(value, base, max, out);
  if (out.size() >= max) return true;
  const std::size_t remaining = max - out.size();
  const std::size_t limit = step_limit(remaining, map.entries.size());
  bool flag = false;
  std::vector<std::pair<std::string, std::vector<ValueScenario>>> per_key(map.entries.size());
  for (std::size_t i = 0; i < map.entries.size(); ++i) {
    per_key[i].first = map.entries[i].key;
    flag = member_alternatives(map.entries[i].value, base, limit, per_key[i].second) || flag;
  }
  const bool capped = expand_cartesian_scenarios(per_key, base, limit, out);
  return flag || capped;
}

}  // namespace

bool push_scenario(const ResolvedValuePtr& value, const ConditionScenario& scenario,
                   std::size_t max, std::vector<ValueScenario>& out) {
  if (out.size() >= max) return true;
  out.push_back(ValueScenario{value, scenario});
  return false;
}

bool contains_scenario_branching(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Conditional:
    case ValueKind::Enum:
      return true;
    case ValueKind::List:
      return std::any_of(value.as<List>()->items.begin(), value.as<List>()->items.end(),
                         [](const ResolvedValuePtr& v) { return contains_scenario_branching(*v); });
    case ValueKind::Map:
      return std::any_of(value.as<Map>()->entries.begin(), value.as<Map>()->entries.end(),
                         [](const MapEntry& e) { return contains_scenario_branching(*e.value); });
    default:
      return false;
  }
}

bool collect_scenarios(const ResolvedValuePtr& value_in, const ConditionScenario& base,
                       std::size_t max, std::vector<ValueScenario>& out) {
  const ResolvedValuePtr* value = &value_in;
  // A Conditional that the base already decides is followed without adding anything.
  while (const auto* c = (*value)->as<Conditional>()) {
    const auto decided = base.get(c->condition);
    if (!decided.has_value()) break;
    value = *decided ? &c->if_true : &c->if_false;
  }
  const ResolvedValue& v = **value;
  switch (v.kind()) {
    case ValueKind::Conditional: {
      const auto& c = *v.as<Conditional>();
      const bool t = collect_scenarios(c.if_true, base.with(c.condition, true), max, out);
      if (!t || out.size() < max) {
        const bool f = collect_scenarios(c.if_false, base.with(c.condition, false), max, out);
        return t || f;
      }
      return true;
    }
    case ValueKind::Enum: {
      bool flag = false;
      for (const auto& variant : v.as<Enum>()->variants) {
        flag = collect_scenarios(variant, base, max, out) || flag;
        if (flag && out.size() >= max) break;
      }
      return flag;
    }
    case ValueKind::List:
      return expand_list_scenarios(*value, *v.as<List>(), base, max, out);
    case ValueKind::Map:
      return expand_map_scenarios(*value, *v.as<Map>(), base, max, out);
    default:
      return push_scenario(*value, base, max, out);
  }
}

bool expand_cartesian_scenarios(
    const std::vector<std::pair<std::string, std::vector<ValueScenario>>>& per_key,
    const ConditionScenario& base, std::size_t max_results, std::vector<ValueScenario>& out) {
  std::vector<const std::vector<ValueScenario>*> members;
  members.reserve(per_key.size());
  for (const auto& [key, alts] : per_key) members.push_back(&alts);
  auto result = product(members, base, max_results);
  out.reserve(out.size() + result.combos.size());
  for (auto& [values, scenario] : result.combos) {
    std::vector<MapEntry> entries;
    entries.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) entries.push_back(MapEntry{per_key[i].first, std::move(values[i])});
    out.push_back(ValueScenario{ResolvedValue::map(std::move(entries)), std::move(scenario)});
  }
  return result.capped;
}

}  // namespace formwork::template_model::resolved_value
