#include "formwork/template_model/model/property_alternatives.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"

namespace formwork::template_model::model {

namespace {

using resolver::ResolvedValue;

bool named(std::span<const std::string_view> names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

std::size_t saturating_mul(std::size_t a, std::size_t b, std::size_t cap) {
  if (a == 0 || b == 0) return 0;
  return a > cap / b ? cap : std::min(cap, a * b);
}

// Values nest no deeper than the template readers allow; each frame is small.
std::size_t count_bound(const ResolvedValue& value, std::size_t cap) {
  std::size_t n = 1;
  if (const auto* l = value.as<resolver::List>()) {
    for (const auto& item : l->items) n = saturating_mul(n, std::max<std::size_t>(1, count_bound(*item, cap)), cap);
  } else if (const auto* map = value.as<resolver::Map>()) {
    for (const auto& e : map->entries) n = saturating_mul(n, std::max<std::size_t>(1, count_bound(*e.value, cap)), cap);
  } else if (const auto* e = value.as<resolver::Enum>()) {
    n = 0;
    for (const auto& v : e->variants) n = std::min(cap, n + count_bound(*v, cap));
  } else if (const auto* c = value.as<resolver::Conditional>()) {
    n = std::min(cap, count_bound(*c->if_true, cap) + count_bound(*c->if_false, cap));
  }
  return std::max<std::size_t>(1, n);
}

// One way the conditions (and the deployment, for a parameter with allowed values) choose a
// value: the value (one, or the members chosen so far), the scenario, and the variant taken
// for each enumeration met, since one parameter has one value wherever it stands.
struct Choice {
  std::vector<ResolvedValuePtr> value;
  ConditionScenario scenario;
  std::vector<std::pair<const resolver::Enum*, std::size_t>> enums;
  std::vector<std::string_view> keys;

  // Adds the variants `more` takes; false where one contradicts a variant taken here.
  bool fix(const std::vector<std::pair<const resolver::Enum*, std::size_t>>& more) {
    for (const auto& variant : more) {
      const resolver::Enum* e = variant.first;
      const auto it = std::find_if(enums.begin(), enums.end(), [e](const auto& taken) { return taken.first == e; });
      if (it == enums.end()) {
        enums.push_back(variant);
      } else if (it->second != variant.second) {
        return false;
      }
    }
    return true;
  }
};

// The ways the conditions and enumerations inside one property's value choose it, each
// extending `base`, appended to `out` (at most `limit` in all; true when some were left out).
// Only scenarios that can hold are kept. The work follows the value of the one property read.
// Values nest no deeper than the template readers allow.
bool split_choices(const SemanticModel& m, const ResolvedValuePtr& value, const Choice& base, std::size_t limit,
                   std::vector<Choice>& out) {
  if (out.size() >= limit) return true;
  if (!resolved_value::contains_scenario_branching(*value)) {
    Choice c = base;
    c.value.assign(1, value);
    out.push_back(std::move(c));
    return false;
  }
  bool curtailed = false;
  if (value->is<resolver::Conditional>()) {
    for_each_branch(m, value, base.scenario, BranchWalk{.prune_unsatisfiable = true},
                    [&](const ResolvedValuePtr& branch, ConditionScenario&& scenario) {
                      Choice c{{}, std::move(scenario), base.enums, {}};
                      curtailed = split_choices(m, branch, c, limit, out) || curtailed;
                      return out.size() < limit;
                    });
    return curtailed;
  }
  if (const auto* e = value->as<resolver::Enum>()) {
    for (std::size_t i = 0; i < e->variants.size(); ++i) {
      Choice c = base;
      // A variant holds with what its choice implies of the conditions, where it can.
      if (!c.fix({{e, i}}) || !c.scenario.merge(e->implied_by(i))) continue;
      curtailed = split_choices(m, e->variants[i], c, limit, out) || curtailed;
      if (out.size() >= limit) return true;
    }
    return curtailed;
  }
  // A list or an object: the product of its members' choices, joined where they can hold.
  const auto* list = value->as<resolver::List>();
  const auto* map = value->as<resolver::Map>();
  const std::size_t n = list != nullptr ? list->items.size() : map->entries.size();
  std::vector<Choice> partial{Choice{{}, base.scenario, base.enums, {}}};
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Choice> own;
    curtailed = split_choices(m, list != nullptr ? list->items[i] : map->entries[i].value,
                              Choice{{}, base.scenario, base.enums, {}}, limit, own) || curtailed;
    std::vector<Choice> next;
    for (const Choice& p : partial) {
      for (const Choice& c : own) {
        Choice joined = p;
        if (!joined.scenario.merge(c.scenario) || !joined.fix(c.enums)) continue;
        if (c.scenario.size() != base.scenario.size() && p.scenario.size() != base.scenario.size() &&
            !scenario_can_hold(m, joined.scenario))
          continue;
        if (next.size() + out.size() >= limit) {
          curtailed = true;
          break;
        }
        joined.value.push_back(c.value.front());
        next.push_back(std::move(joined));
      }
    }
    partial = std::move(next);
  }
  for (Choice& c : partial) {
    if (out.size() >= limit) return true;
    ResolvedValuePtr made;
    if (list != nullptr) {
      made = ResolvedValue::list(std::move(c.value));
    } else {
      std::vector<resolver::MapEntry> entries;
      entries.reserve(n);
      for (std::size_t i = 0; i < n; ++i) entries.push_back(resolver::MapEntry{map->entries[i].key, std::move(c.value[i])});
      made = ResolvedValue::map(std::move(entries));
    }
    out.push_back(Choice{{std::move(made)}, std::move(c.scenario), std::move(c.enums), {}});
  }
  return curtailed;
}

}  // namespace

ScenarioCollection property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                         std::span<const std::string_view> names, std::size_t limit) {
  ScenarioCollection out;
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr || resolved_properties_value(m, logical_id) == nullptr) return out;
  // The properties in the order they are written (a name the resource never sets last), so the
  // alternatives come in the order the template gives its choices.
  std::vector<std::string_view> ordered;
  for (const auto& [key, value] : r->properties)
    if (named(names, key) && std::find(ordered.begin(), ordered.end(), key) == ordered.end()) ordered.push_back(key);
  for (std::string_view name : names)
    if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) ordered.push_back(name);

  // One property at a time, each joined with the combinations of those before it where the
  // scenarios can hold together.
  std::vector<Choice> partial{Choice{}};
  std::vector<std::string> paths;
  paths.reserve(ordered.size());
  for (std::string_view name : ordered) {
    paths.push_back("Properties." + std::string(name));
    std::vector<Choice> own;
    for (ValueAlternative& a : value_alternatives(m, logical_id, paths.back())) {
      if (!a.present()) {
        own.push_back(Choice{{}, std::move(a.scenario), {}});
        continue;
      }
      out.curtailed = split_choices(m, a.value, Choice{{}, std::move(a.scenario), {}}, limit, own) || out.curtailed;
    }
    std::vector<Choice> next;
    for (const Choice& p : partial) {
      for (const Choice& c : own) {
        Choice joined = p;
        if (!joined.scenario.merge(c.scenario) || !joined.fix(c.enums)) continue;
        if (!(p.scenario.empty() || c.scenario.empty()) && !scenario_can_hold(m, joined.scenario)) continue;
        if (next.size() >= limit) {
          out.curtailed = true;
          break;
        }
        if (c.value.size() == 1 && c.value.front()) joined.value.push_back(c.value.front());
        joined.keys.push_back(joined.value.size() > p.value.size() ? name : std::string_view{});
        next.push_back(std::move(joined));
      }
    }
    partial = std::move(next);
  }
  for (Choice& c : partial) {
    std::vector<resolver::MapEntry> entries;
    std::size_t at = 0;
    for (std::string_view key : c.keys)
      if (!key.empty()) entries.push_back(resolver::MapEntry{std::string(key), c.value[at++]});
    out.scenarios.push_back(ValueScenario{ResolvedValue::map(std::move(entries)), std::move(c.scenario)});
  }
  if (out.curtailed) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  return out;
}

std::size_t alternative_count_bound(const ResolvedValue& value, std::size_t cap) {
  return std::min(cap, count_bound(value, cap));
}

}  // namespace formwork::template_model::model
