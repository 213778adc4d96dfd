// Value identity texts and primary-identifier conflicts among resources of one type.
#include <map>

#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::model {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// Whether some reference of the resource was recorded at the path or below it.
bool depends_on_references(const SemanticModel& m, std::string_view id, std::string_view path) {
  for (const graph::Edge& e : m.reference_graph.outgoing_edges(id)) {
    const std::string_view sp = e.source_path;
    if (sp == path || (sp.size() > path.size() && starts_with(sp, path) && sp[path.size()] == '.')) return true;
  }
  return false;
}

struct Alternative {
  std::string identity;
  std::string display;
  conditions::Assignment scenario;
};

// The alternatives of one identifier property of one resource.
std::vector<Alternative> property_alternatives(const SemanticModel& m, const std::string& id,
                                               const std::string& path) {
  std::vector<Alternative> out;
  const auto json = resolve_scenarios_json_shared(m, id, path);
  std::optional<std::string> expr = value_identity(m, id, path);
  if (expr && !starts_with(*expr, "expr:")) expr.reset();
  const bool unconditional = std::all_of(json->items.begin(), json->items.end(),
                                         [](const JsonScenario& s) { return s.second.empty(); });
  if (expr && (json->items.empty() || unconditional)) {
    out.push_back(Alternative{*expr, expr->substr(5), {}});
    return out;
  }
  for (const auto& [value, scenario] : json->items) {
    if (value.is_null()) continue;
    Alternative a;
    a.display = value.is_string() ? value.get<std::string>() : value.dump();
    a.identity = "value:";
    value_identity::write_json_value(value, a.identity);
    a.scenario = scenario_assignment(scenario);
    out.push_back(std::move(a));
  }
  return out;
}

// The pairs of `add` whose names are not in `base` appended to it; false on a contradiction.
bool merge_assignment(conditions::Assignment& base, const conditions::Assignment& add) {
  const std::size_t n = base.size();
  for (const auto& [name, value] : add) {
    bool present = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (base[i].first != name) continue;
      if (base[i].second != value) return false;
      present = true;
      break;
    }
    if (!present) base.emplace_back(name, value);
  }
  return true;
}

}  // namespace

std::optional<std::string> resolved_value_identity(const SemanticModel& m, std::string_view logical_id,
                                                   std::string_view path, const resolver::ResolvedValue& value) {
  const bool depends = depends_on_references(m, logical_id, path);
  const Json json = serialization::resolved_value_to_json(value);
  if (depends || resolved_value::json_contains_markers(json)) {
    auto it = m.value_nodes.find(ItemPath{std::string(logical_id), std::string(path)});
    if (it == m.value_nodes.end()) return std::nullopt;
    std::string text = "expr:";
    bool depth_exceeded = false;
    const bool ok = value_identity::write_node(m.arena(), it->second, 0, text, depth_exceeded);
    if (depth_exceeded) m.budget_tracker->record(budget::BudgetKind::ExpressionFingerprintDepth);
    if (!ok) return std::nullopt;
    return text;
  }
  std::string text = "value:";
  value_identity::write_json_value(json, text);
  return text;
}

std::optional<std::string> value_identity(const SemanticModel& m, std::string_view logical_id,
                                          std::string_view path) {
  ResolvedValuePtr value = resolve_deep(m, logical_id, path);
  if (!value) value = resolve(m, logical_id, path);
  if (!value) return std::nullopt;
  return resolved_value_identity(m, logical_id, path, *value);
}

std::optional<std::string> referenced_resource_or_value_identity(const SemanticModel& m,
                                                                 std::string_view logical_id,
                                                                 std::string_view path) {
  if (auto target = follow_ref(m, logical_id, path)) return "resource:" + std::string(*target);
  return value_identity(m, logical_id, path);
}

std::optional<IdentityGroupPairCursor::Pair> IdentityGroupPairCursor::next() {
  while (first_ + 1 < members_.size()) {
    if (second_ >= members_.size()) {
      ++first_;
      second_ = first_ + 1;
      first_scenario_ = 0;
      second_scenario_ = 0;
      continue;
    }
    const Member& a = members_[first_];
    const Member& b = members_[second_];
    if (first_scenario_ >= a.scenarios.size() || b.scenarios.empty()) {
      ++second_;
      first_scenario_ = 0;
      second_scenario_ = 0;
      continue;
    }
    Pair p{a.resource, b.resource, a.scenarios[first_scenario_], b.scenarios[second_scenario_]};
    if (++second_scenario_ >= b.scenarios.size()) {
      second_scenario_ = 0;
      ++first_scenario_;
    }
    return p;
  }
  return std::nullopt;
}

std::vector<PrimaryIdentifierConflict> primary_identifier_conflicts(const SemanticModel& m,
                                                                    std::string_view resource_type,
                                                                    const std::vector<std::string>& properties) {
  struct Participant {
    const std::string* id;
    std::vector<PrimaryIdentifierScenario> scenarios;
  };
  std::vector<Participant> participants;
  for (const std::string& id : resources_of_type(m, resource_type)) {
    if (m.invalid_condition_resources.count(id) != 0) continue;
    const ResolvedResource* r = resource(m, id);
    std::vector<PrimaryIdentifierScenario> partial(1);
    if (r != nullptr && r->condition) partial.front().scenario.emplace_back(*r->condition, true);
    for (const std::string& p : properties) {
      const auto alternatives = property_alternatives(m, id, "Properties." + p);
      std::vector<PrimaryIdentifierScenario> next;
      bool capped = false;
      for (const auto& s : partial) {
        for (const auto& alt : alternatives) {
          if (next.size() >= PRIMARY_IDENTIFIER_COMBINATION_CAP) {
            capped = true;
            break;
          }
          PrimaryIdentifierScenario c = s;
          if (!merge_assignment(c.scenario, alt.scenario)) continue;
          c.identity.push_back(alt.identity);
          c.values.push_back(alt.display);
          next.push_back(std::move(c));
        }
        if (capped) break;
      }
      if (capped) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
      partial = std::move(next);
      if (partial.empty()) break;
    }
    std::vector<PrimaryIdentifierScenario> kept;
    for (auto& s : partial) {
      if (s.identity.size() != properties.size()) continue;
      if (!s.scenario.empty() &&
          m.condition_model().satisfiability_with_param_overrides(s.scenario, conditions::ParamOverrides{}) ==
              conditions::SatisfiabilityResult::Unsatisfiable)
        continue;
      kept.push_back(std::move(s));
    }
    if (!kept.empty()) participants.push_back(Participant{&id, std::move(kept)});
  }
  if (participants.empty()) return {};

  // Identity list to its members: resources in order, each with its scenario positions.
  std::map<std::vector<std::string>, std::vector<IdentityGroupPairCursor::Member>> groups;
  for (std::size_t ri = 0; ri < participants.size(); ++ri) {
    const auto& scenarios = participants[ri].scenarios;
    for (std::size_t si = 0; si < scenarios.size(); ++si) {
      auto& members = groups[scenarios[si].identity];
      if (members.empty() || members.back().resource != ri) members.push_back({ri, {}});
      members.back().scenarios.push_back(si);
    }
  }
  std::vector<PrimaryIdentifierConflict> result;
  for (auto& [identity, members] : groups) {
    if (members.size() < 2) continue;
    std::optional<PrimaryIdentifierConflict> conflict;
    IdentityGroupPairCursor cursor(std::move(members));
    while (auto pair = cursor.next()) {
      const Participant& a = participants[pair->first_resource];
      const Participant& b = participants[pair->second_resource];
      // A pair that can add nothing new needs no satisfiability question.
      if (conflict && conflict->resources.count(*a.id) != 0 && conflict->resources.count(*b.id) != 0) continue;
      const PrimaryIdentifierScenario& sa = a.scenarios[pair->first_scenario];
      const PrimaryIdentifierScenario& sb = b.scenarios[pair->second_scenario];
      conditions::Assignment both = sa.scenario;
      both.insert(both.end(), sb.scenario.begin(), sb.scenario.end());
      if (!both.empty() &&
          m.condition_model().satisfiability_with_param_overrides(both, conditions::ParamOverrides{}) ==
              conditions::SatisfiabilityResult::Unsatisfiable)
        continue;
      if (!conflict) conflict = PrimaryIdentifierConflict{sa.values, {}};
      conflict->resources.insert(*a.id);
      conflict->resources.insert(*b.id);
    }
    if (conflict) result.push_back(std::move(*conflict));
  }
  return result;
}

}  // namespace formwork::template_model::model
