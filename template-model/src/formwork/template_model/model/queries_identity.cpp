// Value identity texts and primary-identifier conflicts among resources of one type.
#include <algorithm>
#include <map>
#include <set>

#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/work_counters.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::work_counters {
thread_local std::uint64_t identity_pairs_visited = 0;
}  // namespace formwork::template_model::work_counters

namespace formwork::template_model::model {
namespace {

// Whether some reference of the resource was recorded at the path or below it.
bool depends_on_references(const SemanticModel& m, std::string_view id, std::string_view path) {
  for (const graph::Edge& e : m.reference_graph.outgoing_edges(id)) {
    const std::string_view sp = e.source_path;
    if (sp == path || (sp.size() > path.size() && sp.starts_with(path) && sp[path.size()] == '.')) return true;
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
  if (expr && !expr->starts_with("expr:")) expr.reset();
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

}  // namespace

std::optional<std::string> resolved_value_identity(const SemanticModel& m, std::string_view logical_id,
                                                   std::string_view path, const resolver::ResolvedValue& value) {
  const bool depends = depends_on_references(m, logical_id, path);
  const Json json = serialization::resolved_value_to_json(value);
  if (depends || resolved_value::json_contains_markers(json)) {
    const NodeId* node = m.value_nodes.find(logical_id, path);
    if (node == nullptr) return std::nullopt;
    std::string text = "expr:";
    bool depth_exceeded = false;
    const bool ok = value_identity::write_node(m.arena(), *node, 0, text, depth_exceeded);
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
  // Combinations are held compactly (one alternative index per property and the condition
  // pairs as interned name ids), since a resource may keep up to the combination cap of them.
  using Pairs = std::vector<std::pair<std::uint32_t, bool>>;
  struct Combination {
    std::vector<std::uint32_t> choice;
    Pairs scenario;
  };
  struct Participant {
    const std::string* id;
    std::vector<std::vector<Alternative>> alternatives;  // per property
    std::vector<Combination> combinations;
  };
  std::vector<std::string> names;
  std::map<std::string, std::uint32_t, std::less<>> name_ids;
  auto intern = [&](const std::string& name) {
    auto it = name_ids.find(name);
    if (it != name_ids.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names.size());
    names.push_back(name);
    name_ids.emplace(name, id);
    return id;
  };
  auto to_assignment = [&](const Pairs& pairs) {
    conditions::Assignment a;
    a.reserve(pairs.size());
    for (const auto& [n, v] : pairs) a.emplace_back(names[n], v);
    return a;
  };
  auto can_occur = [&](const Pairs& pairs) {
    return pairs.empty() ||
           m.condition_model().satisfiability_with_param_overrides(to_assignment(pairs), conditions::ParamOverrides{}) !=
               conditions::SatisfiabilityResult::Unsatisfiable;
  };

  std::vector<Participant> participants;
  for (const std::string& id : resources_of_type(m, resource_type)) {
    if (m.invalid_condition_resources.count(id) != 0) continue;
    const ResolvedResource* r = resource(m, id);
    Participant part{&id, {}, {}};
    std::vector<Combination> partial(1);
    if (r != nullptr && r->condition) partial.front().scenario.emplace_back(intern(*r->condition), true);
    for (const std::string& p : properties) {
      part.alternatives.push_back(property_alternatives(m, id, "Properties." + p));
      const auto& alternatives = part.alternatives.back();
      std::vector<Pairs> alt_pairs;
      alt_pairs.reserve(alternatives.size());
      for (const auto& alt : alternatives) {
        Pairs pairs;
        for (const auto& [n, v] : alt.scenario) pairs.emplace_back(intern(n), v);
        alt_pairs.push_back(std::move(pairs));
      }
      std::vector<Combination> next;
      bool capped = false;
      for (const auto& c : partial) {
        for (std::uint32_t ai = 0; ai < alternatives.size(); ++ai) {
          if (next.size() >= PRIMARY_IDENTIFIER_COMBINATION_CAP) {
            capped = true;
            break;
          }
          Combination n = c;
          bool contradiction = false;
          const std::size_t base = n.scenario.size();
          for (const auto& [name, value] : alt_pairs[ai]) {
            bool present = false;
            for (std::size_t i = 0; i < base; ++i) {
              if (n.scenario[i].first != name) continue;
              contradiction = n.scenario[i].second != value;
              present = true;
              break;
            }
            if (contradiction) break;
            if (!present) n.scenario.emplace_back(name, value);
          }
          if (contradiction) continue;
          n.choice.push_back(ai);
          next.push_back(std::move(n));
        }
        if (capped) break;
      }
      if (capped) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
      partial = std::move(next);
      if (partial.empty()) break;
    }
    for (auto& c : partial) {
      if (c.choice.size() != properties.size() || !can_occur(c.scenario)) continue;
      part.combinations.push_back(std::move(c));
    }
    if (!part.combinations.empty()) participants.push_back(std::move(part));
  }
  if (participants.empty()) return {};

  // Identity list (as pointers to the alternatives' texts, compared by text) to its members:
  // resources in order, each with its combination positions.
  using IdentityKey = std::vector<const std::string*>;
  struct KeyLess {
    bool operator()(const IdentityKey& a, const IdentityKey& b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const std::string* x, const std::string* y) { return *x < *y; });
    }
  };
  std::map<IdentityKey, std::vector<IdentityGroupPairCursor::Member>, KeyLess> groups;
  auto display = [&](const Participant& part, const Combination& c) {
    std::vector<std::string> values;
    values.reserve(c.choice.size());
    for (std::size_t p = 0; p < c.choice.size(); ++p) values.push_back(part.alternatives[p][c.choice[p]].display);
    return values;
  };
  for (std::size_t ri = 0; ri < participants.size(); ++ri) {
    const Participant& part = participants[ri];
    IdentityKey key(properties.size());
    for (std::size_t si = 0; si < part.combinations.size(); ++si) {
      const Combination& c = part.combinations[si];
      for (std::size_t p = 0; p < c.choice.size(); ++p) key[p] = &part.alternatives[p][c.choice[p]].identity;
      auto& members = groups[key];
      if (members.empty() || members.back().resource != ri) members.push_back({ri, {}});
      members.back().scenarios.push_back(si);
    }
  }
  // The pairs of each group in the order of IdentityGroupPairCursor (first member, second
  // member, their scenarios), except that a pair of two members already in the conflict can add
  // nothing and is not looked at: once a first member has joined, its row visits only the members
  // still outside. So a group whose members join early costs about one pass, however large.
  std::vector<PrimaryIdentifierConflict> result;
  for (const auto& group : groups) {
    // Named, not bound as a structured binding: the lambdas below capture it.
    const auto& members = group.second;
    const std::size_t count = members.size();
    if (count < 2) continue;
    std::optional<PrimaryIdentifierConflict> conflict;
    std::vector<char> joined(count, 0);
    std::set<std::size_t> outside;
    for (std::size_t i = 0; i < count; ++i) outside.insert(outside.end(), i);
    const auto join = [&](std::size_t x) {
      if (joined[x] != 0) return;
      joined[x] = 1;
      outside.erase(x);
      conflict->resources.insert(*participants[members[x].resource].id);
    };
    for (std::size_t i = 0; i + 1 < count && !outside.empty(); ++i) {
      const Participant& a = participants[members[i].resource];
      std::size_t j = i;
      for (;;) {
        if (joined[i] != 0) {
          const auto next = outside.upper_bound(j);
          if (next == outside.end()) break;
          j = *next;
        } else if (++j == count) {
          break;
        }
        ++work_counters::identity_pairs_visited;
        const Participant& b = participants[members[j].resource];
        bool done = false;
        for (std::size_t sa : members[i].scenarios) {
          for (std::size_t sb : members[j].scenarios) {
            if (joined[i] != 0 && joined[j] != 0) {
              done = true;
              break;
            }
            const Combination& ca = a.combinations[sa];
            const Combination& cb = b.combinations[sb];
            Pairs both = ca.scenario;
            both.insert(both.end(), cb.scenario.begin(), cb.scenario.end());
            if (!can_occur(both)) continue;
            if (!conflict) conflict = PrimaryIdentifierConflict{display(a, ca), {}};
            join(i);
            join(j);
          }
          if (done) break;
        }
      }
    }
    if (conflict) result.push_back(std::move(*conflict));
  }
  return result;
}

}  // namespace formwork::template_model::model
