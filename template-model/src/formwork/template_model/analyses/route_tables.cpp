#include "formwork/template_model/analyses/route_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/conditions/assumptions.hpp"
#include "formwork/template_model/graph/edge.hpp"

namespace formwork::template_model::route_table {

namespace {

constexpr std::string_view ASSOCIATION_TYPE = "AWS::EC2::SubnetRouteTableAssociation";

// Where a resource was written, for ordering; resources without a span come last.
std::pair<std::uint32_t, std::uint32_t> start_of(const model::SemanticModel& m, std::string_view id) {
  const SourceSpan* span = m.spans().find(fmt::format("Resources/{}", id));
  if (span == nullptr) return {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};
  return {span->start_line, span->start_column};
}

bool usable(const model::SemanticModel& m, std::string_view id, const std::string& path,
            const resolver::ResolvedValue& value) {
  switch (value.kind()) {
    case resolver::ValueKind::Concrete:
      return value.as<resolver::Concrete>()->value().is_string();
    case resolver::ValueKind::Enum:
    case resolver::ValueKind::Reference:
    case resolver::ValueKind::TypedDynamic:
      return true;
    case resolver::ValueKind::Dynamic:
      return model::is_from_intrinsic(m, id, path);
    default:
      return false;
  }
}

// Separates the optional fields of a value in a set key.
std::string value_key(const SubnetValue& v) {
  std::string key;
  for (const auto* part : {&v.association_condition, &v.context}) {
    if (*part) {
      key += std::to_string((*part)->size());
      key += ':';
      key += **part;
    } else {
      key += '-';
    }
  }
  key += v.identity;
  return key;
}

// Adds the choices of a context ("C,!D") to the scenario.
void add_context(const std::optional<std::string>& context, resolved_value::ConditionScenario& scenario) {
  if (!context) return;
  graph::for_each_context_choice(*context, [&](std::string_view name, bool value) { scenario.set(std::string(name), value); });
}

}  // namespace

std::string append_condition(const std::optional<std::string>& context, std::string_view condition, bool value) {
  std::string choice = value ? std::string(condition) : fmt::format("!{}", condition);
  if (!context) return choice;
  return fmt::format("{},{}", *context, choice);
}

std::optional<resolved_value::ConditionScenario> build_assumptions(const conditions::ConditionModel& conditions,
                                                                   const std::optional<std::string>& condition,
                                                                   const std::optional<std::string>& context) {
  resolved_value::ConditionScenario out;
  if (condition) out.set(*condition, true);
  if (!context) return out;
  bool holds = true;
  graph::for_each_context_choice(*context, [&](std::string_view name, bool value) {
    if (holds) holds = conditions::add_assumption(conditions, out, std::string(name), value);
  });
  if (!holds) return std::nullopt;
  return out;
}

void collect_subnet_values(const model::SemanticModel& m, std::string_view association_id,
                           const resolver::ResolvedValuePtr& value, const std::optional<std::string>& condition,
                           const std::optional<std::string>& context, const std::string& path,
                           std::vector<SubnetValue>& out) {
  struct Pending {
    resolver::ResolvedValuePtr value;
    std::optional<std::string> context;
    std::string path;
  };
  std::unordered_set<std::string> present;
  for (const SubnetValue& v : out) present.insert(value_key(v));
  // Depth first, the true branch before the false one, without recursion.
  std::vector<Pending> stack;
  stack.push_back({value, context, path});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (!p.value) continue;
    if (const auto* c = p.value->as<resolver::Conditional>()) {
      stack.push_back({c->if_false, append_condition(p.context, c->condition, false), p.path + ".Fn::If.2"});
      stack.push_back({c->if_true, append_condition(p.context, c->condition, true), p.path + ".Fn::If.1"});
      continue;
    }
    if (!usable(m, association_id, p.path, *p.value)) continue;
    auto identity = model::resolved_value_identity(m, association_id, p.path, *p.value);
    if (!identity) continue;
    SubnetValue v{condition, std::move(p.context), std::move(*identity)};
    if (present.insert(value_key(v)).second) out.push_back(std::move(v));
  }
}

std::vector<AssociationFinding> duplicate_subnet_associations(const model::SemanticModel& m,
                                                              const analyses::PairSearchLimits& limits) {
  std::vector<std::string_view> order;
  for (const std::string& id : model::resources_of_type(m, ASSOCIATION_TYPE)) order.push_back(id);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;
  {
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string_view>> keyed;
    keyed.reserve(order.size());
    for (std::string_view id : order) keyed.emplace_back(start_of(m, id), id);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  }

  // Values per association, and where each identity occurs: (association, value) pairs in
  // association order, so the pair search looks only at equal identities.
  std::vector<std::vector<SubnetValue>> values(order.size());
  std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, std::size_t>>> by_identity;
  for (std::size_t a = 0; a < order.size(); ++a) {
    const model::ResolvedResource* r = model::resource(m, order[a]);
    if (r == nullptr) continue;
    const resolver::ResolvedValuePtr* subnet = r->properties.find("SubnetId");
    if (subnet == nullptr) continue;
    collect_subnet_values(m, order[a], *subnet, r->condition, std::nullopt, "Properties.SubnetId", values[a]);
  }
  for (std::size_t a = 0; a < order.size(); ++a) {
    for (std::size_t v = 0; v < values[a].size(); ++v) by_identity[values[a][v].identity].emplace_back(a, v);
  }

  std::vector<AssociationFinding> out;
  std::size_t comparisons = 0;
  std::size_t listed = 0;
  auto search = [&] {
    for (std::size_t a = 0; a < order.size(); ++a) {
      for (const SubnetValue& v : values[a]) {
        // The associations v clashes with, grouped by the scenario each clash needs.
        std::vector<std::pair<resolved_value::ConditionScenario, std::vector<std::string_view>>> clashing;
        for (const auto& [b, w_index] : by_identity[v.identity]) {
          if (b == a) continue;
          if (++comparisons > limits.max_comparisons) return false;
          const SubnetValue& w = values[b][w_index];
          // Both associations' assumptions together; a pair that sets a condition both ways
          // never clashes.
          const conditions::ConditionModel& conditions = m.condition_model();
          std::optional<resolved_value::ConditionScenario> assumptions =
              build_assumptions(conditions, v.association_condition, v.context);
          const std::optional<resolved_value::ConditionScenario> more =
              build_assumptions(conditions, w.association_condition, w.context);
          if (!assumptions || !more || !conditions::add_assumptions(conditions, *assumptions, *more) ||
              conditions.satisfiability_with_param_overrides(*assumptions, conditions::ParamOverrides{}) !=
                  conditions::SatisfiabilityResult::Satisfiable) {
            continue;
          }
          resolved_value::ConditionScenario scenario;
          add_context(v.context, scenario);
          add_context(w.context, scenario);
          if (w.association_condition) scenario.set(*w.association_condition, true);
          auto group = std::find_if(clashing.begin(), clashing.end(),
                                    [&scenario](const auto& g) { return g.first == scenario; });
          if (group == clashing.end()) group = clashing.insert(clashing.end(), {std::move(scenario), {}});
          if (std::find(group->second.begin(), group->second.end(), order[b]) != group->second.end()) continue;
          if (++listed > limits.max_listed) return false;
          group->second.push_back(order[b]);
        }
        for (auto& [scenario, ids] : clashing) {
          std::string list;
          for (std::string_view id : ids) {
            if (!list.empty()) list += ", ";
            list += id;
          }
          out.push_back({std::string(order[a]), fmt::format("SubnetId in {} is also associated with {}", order[a], list),
                         std::move(scenario)});
        }
      }
    }
    return true;
  };
  if (!search()) {
    log::warn(analyses::ANALYSES_LOG_TARGET,
              "route-table association search stopped after {} comparisons with {} findings", comparisons,
              out.size());
  }
  return out;
}

}  // namespace formwork::template_model::route_table
