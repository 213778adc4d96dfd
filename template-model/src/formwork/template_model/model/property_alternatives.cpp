#include "formwork/template_model/model/property_alternatives.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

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

// A named property's alternatives joined so far, with the value each parameter read took: a
// parameter has one value per deployment, wherever it stands.
struct Joined {
  PropertyAlternative alternative;
  std::vector<std::pair<const resolver::Enum*, const Json*>> parameters;

  bool agrees(const resolver::Enum* parameter, const Json& value) const {
    for (const auto& [taken, taken_value] : parameters)
      if (taken == parameter && *taken_value != value) return false;
    return true;
  }
};

// The parameters (enumerations of known values) a property's value is, where a branch on the
// way to the path chooses one as the whole value, with the scenario of that branch.
struct ParameterChoice {
  const resolver::Enum* parameter;
  ConditionScenario scenario;
};

bool known_candidates(const resolver::Enum& e) {
  return std::all_of(e.variants.begin(), e.variants.end(),
                     [](const ResolvedValuePtr& v) { return v->is<resolver::Concrete>(); });
}

std::vector<ParameterChoice> parameter_choices_at(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view path) {
  std::vector<ParameterChoice> out;
  for (ValueAlternative& a : value_alternatives(m, logical_id, path)) {
    const auto* e = a.present() ? a.value->as<resolver::Enum>() : nullptr;
    if (e != nullptr && known_candidates(*e)) out.push_back(ParameterChoice{e, std::move(a.scenario)});
  }
  return out;
}

// The parameter an alternative of the property takes a value of, if any: one chosen as the
// whole value under the alternative's scenario, the value one of its candidates.
const resolver::Enum* parameter_taken(const std::vector<ParameterChoice>& parameters, const KnownAlternative& a) {
  if (!a.present || !a.known) return nullptr;
  for (const ParameterChoice& p : parameters) {
    if (!(p.scenario == a.scenario)) continue;
    for (const ResolvedValuePtr& v : p.parameter->variants)
      if (v->as<resolver::Concrete>()->value() == a.value) return p.parameter;
  }
  return nullptr;
}

}  // namespace

const KnownAlternative* PropertyAlternative::find(std::string_view name) const noexcept {
  for (const auto& [key, value] : set)
    if (key == name) return &value;
  return nullptr;
}

PropertyAlternatives property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                           std::span<const std::string_view> names, std::size_t limit) {
  PropertyAlternatives out;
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
  // scenarios can hold together and every parameter read takes one value.
  std::vector<std::vector<KnownAlternative>> kept;
  kept.reserve(ordered.size());
  std::vector<Joined> partial(1);
  for (std::string_view name : ordered) {
    const std::string path = "Properties." + std::string(name);
    const std::vector<ParameterChoice> parameters = parameter_choices_at(m, logical_id, path);
    // Kept to the end: the values the parameters took point into them.
    kept.push_back(known_alternatives(m, logical_id, path, EnumReading::EachCandidate));
    const std::vector<KnownAlternative>& own = kept.back();
    // The reader stops at its limit (and records the budget): a path that reached it has more.
    if (own.size() >= VALUE_ALTERNATIVE_LIMIT) out.curtailed = true;
    std::vector<Joined> next;
    for (const Joined& p : partial) {
      for (const KnownAlternative& c : own) {
        ConditionScenario joined = p.alternative.scenario;
        if (!joined.merge(c.scenario)) continue;
        const resolver::Enum* parameter = parameter_taken(parameters, c);
        if (parameter != nullptr && !p.agrees(parameter, c.value)) continue;
        if (!(p.alternative.scenario.empty() || c.scenario.empty()) && !scenario_can_hold(m, joined)) continue;
        if (next.size() >= limit) {
          out.curtailed = true;
          break;
        }
        Joined a{PropertyAlternative{p.alternative.set, std::move(joined)}, p.parameters};
        if (parameter != nullptr) a.parameters.emplace_back(parameter, &c.value);
        // A reference or a value only deployment knows is set; a literal null sets nothing.
        if (c.present && (!c.has_parts || !c.value.is_null())) a.alternative.set.emplace_back(std::string(name), c);
        next.push_back(std::move(a));
      }
    }
    partial = std::move(next);
  }
  out.alternatives.reserve(partial.size());
  for (Joined& j : partial) out.alternatives.push_back(std::move(j.alternative));
  if (out.curtailed) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  return out;
}

std::size_t alternative_count_bound(const ResolvedValue& value, std::size_t cap) {
  return std::min(cap, count_bound(value, cap));
}

}  // namespace formwork::template_model::model
