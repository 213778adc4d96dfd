#include "formwork/template_model/model/property_alternatives.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::template_model::model {

namespace {

using resolver::ResolvedValue;

bool named(std::span<const std::string_view> names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// Properties-level Fn::If values nest no deeper than the template readers allow.
ResolvedValuePtr project(const ResolvedValuePtr& value, std::span<const std::string_view> names) {
  if (const auto* map = value->as<resolver::Map>()) {
    std::vector<resolver::MapEntry> kept;
    for (const auto& entry : map->entries)
      if (named(names, entry.key)) kept.push_back(entry);
    return ResolvedValue::map(std::move(kept));
  }
  if (const auto* c = value->as<resolver::Conditional>()) {
    return ResolvedValue::conditional(c->condition, project(c->if_true, names), project(c->if_false, names));
  }
  if (const auto* concrete = value->as<resolver::Concrete>(); concrete != nullptr && concrete->value().is_object()) {
    Json kept = Json::object();
    for (auto it = concrete->value().begin(); it != concrete->value().end(); ++it)
      if (named(names, it.key())) kept[it.key()] = it.value();
    return ResolvedValue::concrete(std::move(kept));
  }
  return value;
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

}  // namespace

ResolvedValuePtr projected_properties_value(const SemanticModel& m, std::string_view logical_id,
                                            std::span<const std::string_view> names) {
  ResolvedValuePtr whole = resolved_properties_value(m, logical_id);
  return whole ? project(whole, names) : nullptr;
}

ScenarioCollection property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                         std::span<const std::string_view> names, std::size_t limit) {
  ResolvedValuePtr projected = projected_properties_value(m, logical_id, names);
  if (!projected) return {};
  return collect_scenarios_with_budget_from(m, projected, ConditionScenario{}, limit);
}

std::size_t alternative_count_bound(const ResolvedValue& value, std::size_t cap) {
  return std::min(cap, count_bound(value, cap));
}

}  // namespace formwork::template_model::model
