// Value identity texts and primary-identifier conflicts among resources of one type.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/parser/work_counters.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::work_counters {
thread_local std::uint64_t identity_pairs_visited = 0;
}  // namespace formwork::template_model::work_counters

namespace formwork::template_model::model {
namespace {

// Scenarios listed per resource of one conflict; beyond them the resource's findings stop
// growing (its scenario is then incomplete) and the per-value budget is recorded.
constexpr std::size_t PRIMARY_IDENTIFIER_SCENARIOS_PER_RESOURCE = 64;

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
  ConditionScenario scenario;
};

// The alternatives of a property an Fn::If chooses: each branch's value identified as the
// same value written directly (a reference by its expression, whatever the parameter's
// default), under the branch's scenario. None when no Fn::If chooses the value.
std::optional<std::vector<Alternative>> branch_alternatives(const SemanticModel& m, const std::string& id,
                                                            const std::string& path) {
  const auto branches = value_alternatives(m, id, path);
  if (branches.empty() || (branches.size() == 1 && branches.front().scenario.empty())) return std::nullopt;
  std::vector<Alternative> out;
  for (const ValueAlternative& b : branches) {
    if (!b.present()) continue;
    const auto source = scenario_source_path(m, id, path, b.scenario);
    std::optional<std::string> identity;
    if (source) identity = resolved_value_identity(m, id, *source, *b.value);
    Alternative a;
    if (identity && identity->starts_with("expr:")) {
      a.display = identity->substr(5);
    } else if (const auto known = known_value_json(*b.value)) {
      a.display = known->is_string() ? known->get<std::string>() : known->dump();
      if (!identity) {
        identity = "value:";
        value_identity::write_json_value(*known, *identity);
      }
    } else {
      continue;  // neither written out nor known: nothing to compare
    }
    a.identity = std::move(*identity);
    a.scenario = b.scenario;
    out.push_back(std::move(a));
  }
  return out;
}

// Whether a condition chooses some part of the value. Values nest no deeper than the template
// readers allow.
bool holds_conditional(const resolver::ResolvedValue& value) {
  if (value.is<resolver::Conditional>()) return true;
  const auto any = [](const auto& values, const auto& part) {
    return std::any_of(values.begin(), values.end(), [&part](const auto& v) { return holds_conditional(*part(v)); });
  };
  if (const auto* list = value.as<resolver::List>()) return any(list->items, [](const auto& v) { return v; });
  if (const auto* map = value.as<resolver::Map>()) return any(map->entries, [](const auto& e) { return e.value; });
  if (const auto* e = value.as<resolver::Enum>()) return any(e->variants, [](const auto& v) { return v; });
  return false;
}

// The alternatives of one identifier property of one resource.
std::vector<Alternative> property_alternatives(const SemanticModel& m, const std::string& id,
                                               const std::string& path) {
  if (auto branches = branch_alternatives(m, id, path)) return std::move(*branches);
  std::vector<Alternative> out;
  std::optional<std::string> expr = value_identity(m, id, path);
  if (expr && !expr->starts_with("expr:")) expr.reset();
  // A value no condition chooses is its expression: its values are not written out (the JSON
  // list below keeps a copy of each, per resource, however many resources share one value).
  if (expr) {
    const std::vector<ValueAlternative> values = value_alternatives(m, id, path);
    if (std::all_of(values.begin(), values.end(), [](const ValueAlternative& v) {
          return v.scenario.empty() && (!v.present() || !holds_conditional(*v.value));
        })) {
      out.push_back(Alternative{*expr, expr->substr(5), {}});
      return out;
    }
  }
  const auto json = known_json_alternatives(m, id, path);
  // Unconditional, or removed by every branch that reaches it.
  const bool unconditional = std::all_of(json.begin(), json.end(), [](const JsonScenario& s) {
    return s.second.empty() || s.first.is_null();
  });
  if (expr && (json.empty() || unconditional)) {
    out.push_back(Alternative{*expr, expr->substr(5), {}});
    return out;
  }
  for (const auto& [value, scenario] : json) {
    if (value.is_null()) continue;
    Alternative a;
    a.display = value.is_string() ? value.get<std::string>() : value.dump();
    a.identity = "value:";
    value_identity::write_json_value(value, a.identity);
    a.scenario = scenario;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

std::optional<std::string> resolved_value_identity(const SemanticModel& m, std::string_view logical_id,
                                                   std::string_view path, const resolver::ResolvedValue& value) {
  // A value that depends on references is identified by its expression: its JSON form (a copy
  // of a long parameter's text, say) is not made.
  const bool depends = depends_on_references(m, logical_id, path);
  Json made;
  const Json* json = nullptr;
  if (!depends) {
    if (const auto* c = value.as<resolver::Concrete>()) {
      json = &c->value();
    } else {
      made = serialization::resolved_value_to_json(value);
      json = &made;
    }
  }
  if (depends || resolved_value::json_contains_markers(*json)) {
    const NodeId* node = value_node_at(m, logical_id, path);
    if (node == nullptr) return std::nullopt;
    std::string text = "expr:";
    bool depth_exceeded = false;
    const bool ok = value_identity::write_node(m.arena(), *node, 0, text, depth_exceeded);
    if (depth_exceeded) m.budget_tracker->record(budget::BudgetKind::ExpressionFingerprintDepth);
    if (!ok) return std::nullopt;
    return text;
  }
  std::string text = "value:";
  value_identity::write_json_value(*json, text);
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
  // The scenario of pairs that name each condition once.
  auto to_scenario = [&](const Pairs& pairs) {
    ConditionScenario s;
    for (const auto& [n, v] : pairs) s.set(names[n], v);
    return s;
  };
  // The pairs of both scenarios, sorted by name id; none when they disagree on a condition.
  auto joined_pairs = [](const Pairs& first, const Pairs& second) -> std::optional<Pairs> {
    Pairs both = first;
    for (const auto& pair : second) {
      // Compared through `pair`: clang 14 refuses a lambda that captures a structured binding.
      const auto& [name, value] = pair;
      const auto it = std::find_if(both.begin(), both.end(), [&pair](const auto& p) { return p.first == pair.first; });
      if (it == both.end()) {
        both.emplace_back(name, value);
      } else if (it->second != value) {
        return std::nullopt;
      }
    }
    std::sort(both.begin(), both.end());
    return both;
  };
  // Per interned condition that tests a parameter against a literal (a mutex group's member):
  // its group and literal. Two such conditions of one group with different literals never hold
  // together, which decides most pairs of resources under conditions of one parameter without a
  // search (a template may have thousands of them, and every pair would be a question).
  std::map<std::string_view, std::pair<std::size_t, const std::string*>, std::less<>> mutex_member;
  {
    const auto& groups = m.condition_model().mutex_groups();
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (std::size_t k = 0; k < groups[g].conditions.size() && k < groups[g].values.size(); ++k)
        mutex_member.try_emplace(groups[g].conditions[k], g, &groups[g].values[k]);
  }
  std::vector<std::optional<std::pair<std::size_t, const std::string*>>> mutex_of;
  auto mutex_of_name = [&](std::uint32_t n) -> const std::optional<std::pair<std::size_t, const std::string*>>& {
    while (mutex_of.size() < names.size()) {
      const auto it = mutex_member.find(names[mutex_of.size()]);
      mutex_of.push_back(it == mutex_member.end() ? std::nullopt : std::optional(it->second));
    }
    return mutex_of[n];
  };
  auto exclusive = [&](const Pairs& first, const Pairs& second) {
    for (const auto& [a, a_true] : first) {
      if (!a_true) continue;
      const auto ma = mutex_of_name(a);
      if (!ma) continue;
      for (const auto& [b, b_true] : second) {
        if (!b_true || a == b) continue;
        const auto mb = mutex_of_name(b);
        if (mb && mb->first == ma->first && *mb->second != *ma->second) return true;
      }
    }
    return false;
  };
  auto can_occur = [&](const Pairs& pairs) {
    return pairs.empty() ||
           m.condition_model().satisfiability_with_param_overrides(to_scenario(pairs), conditions::ParamOverrides{}) !=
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
        for (const auto& [n, v] : alt.scenario.entries()) pairs.emplace_back(intern(n), v);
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
    // Per member: which of its combinations some pair already holds under the combination's own
    // scenario (a partner that adds no condition), how many are still open, and the scenarios
    // found. A member with none open has nothing left to learn and leaves `open`.
    struct Held {
      std::vector<char> covered;
      std::size_t open = 0;
      std::vector<Pairs> scenarios;
    };
    std::vector<Held> held(count);
    std::set<std::size_t> open;
    for (std::size_t x = 0; x < count; ++x) {
      held[x].covered.assign(members[x].scenarios.size(), 0);
      held[x].open = members[x].scenarios.size();
      open.insert(open.end(), x);
    }
    const auto settled = [&](std::size_t x, std::size_t k) { return held[x].open == 0 || held[x].covered[k] != 0; };
    const auto display_of = [&](std::size_t x, std::size_t k) {
      const Participant& part = participants[members[x].resource];
      return display(part, part.combinations[members[x].scenarios[k]]);
    };
    const auto record = [&](std::size_t x, std::size_t k, const Pairs& own, const Pairs& both) {
      conflict->resources.insert(*participants[members[x].resource].id);
      Held& h = held[x];
      if (settled(x, k)) return;
      if (both.size() == own.size()) {
        h.covered[k] = 1;
        --h.open;
      }
      if (std::find(h.scenarios.begin(), h.scenarios.end(), both) == h.scenarios.end()) {
        if (h.scenarios.size() < PRIMARY_IDENTIFIER_SCENARIOS_PER_RESOURCE) {
          h.scenarios.push_back(both);
        } else {
          m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
          h.open = 0;
        }
      }
      if (h.open == 0) open.erase(x);
    };
    // Members that hold the values under one and the same scenario clash under that scenario
    // alone (each combination kept can occur): they are settled before any pair is looked at,
    // so no member spends its listed scenarios on the narrower ones of its pairs with others.
    {
      std::map<Pairs, std::vector<std::pair<std::size_t, std::size_t>>> same_scenario;
      for (std::size_t x = 0; x < count; ++x) {
        const Participant& part = participants[members[x].resource];
        for (std::size_t k = 0; k < members[x].scenarios.size(); ++k) {
          Pairs key = part.combinations[members[x].scenarios[k]].scenario;
          std::sort(key.begin(), key.end());
          same_scenario[std::move(key)].emplace_back(x, k);
        }
      }
      for (const auto& [scenario, holders] : same_scenario) {
        if (holders.front().first == holders.back().first) continue;  // in member order: one member
        if (!conflict) conflict = PrimaryIdentifierConflict{display_of(holders.front().first, holders.front().second), {}, {}};
        for (const auto& [x, k] : holders)
          record(x, k, participants[members[x].resource].combinations[members[x].scenarios[k]].scenario, scenario);
      }
    }
    for (std::size_t i = 0; i + 1 < count && !open.empty(); ++i) {
      const Participant& a = participants[members[i].resource];
      std::size_t j = i;
      for (;;) {
        if (held[i].open == 0) {
          const auto next = open.upper_bound(j);
          if (next == open.end()) break;
          j = *next;
        } else if (++j == count) {
          break;
        }
        ++work_counters::identity_pairs_visited;
        const Participant& b = participants[members[j].resource];
        for (std::size_t ka = 0; ka < members[i].scenarios.size(); ++ka) {
          for (std::size_t kb = 0; kb < members[j].scenarios.size(); ++kb) {
            if (settled(i, ka) && settled(j, kb)) continue;
            const Combination& ca = a.combinations[members[i].scenarios[ka]];
            const Combination& cb = b.combinations[members[j].scenarios[kb]];
            if (exclusive(ca.scenario, cb.scenario)) continue;
            const auto both = joined_pairs(ca.scenario, cb.scenario);
            if (!both || !can_occur(*both)) continue;
            if (!conflict) conflict = PrimaryIdentifierConflict{display(a, ca), {}, {}};
            record(i, ka, ca.scenario, *both);
            record(j, kb, cb.scenario, *both);
          }
        }
      }
    }
    if (conflict) {
      for (std::size_t x = 0; x < count; ++x) {
        if (held[x].scenarios.empty()) continue;
        auto& listed = conflict->scenarios[*participants[members[x].resource].id];
        for (const Pairs& pairs : held[x].scenarios) {
          // A scenario that adds conditions to another one found says nothing more: the finding
          // already holds under the other (both are sorted by name id).
          const auto implied = [&](const Pairs& wider) {
            return wider.size() < pairs.size() && std::includes(pairs.begin(), pairs.end(), wider.begin(), wider.end());
          };
          if (std::any_of(held[x].scenarios.begin(), held[x].scenarios.end(), implied)) continue;
          ConditionScenario scenario = to_scenario(pairs);
          if (std::find(listed.begin(), listed.end(), scenario) == listed.end()) listed.push_back(std::move(scenario));
        }
      }
    }
    if (conflict) result.push_back(std::move(*conflict));
  }
  return result;
}

}  // namespace formwork::template_model::model
