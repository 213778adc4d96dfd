#include "formwork/template_model/analyses/dynamodb_keys.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <iterator>

#include "formwork/common/json.hpp"
#include "formwork/common/json_member.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/lifecycle.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::dynamodb {

bool collect_key_schema(const Json* key_schema, std::set<std::string>& names) {
  if (key_schema == nullptr || !key_schema->is_array()) return false;
  bool complete = true;
  for (const Json& element : *key_schema) {
    if (element.is_null()) continue;
    const Json* name = element.is_object() ? json_member(element, "AttributeName") : nullptr;
    if (name != nullptr && name->is_string()) {
      names.insert(name->get<std::string>());
    } else {
      complete = false;
    }
  }
  return complete;
}

namespace {

using resolved_value::ConditionScenario;
using resolver::ResolvedValuePtr;

// An attribute name as one element alternative gives it, with the scenario it holds under.
struct Occurrence {
  std::string name;
  const ConditionScenario* scenario;
};

// Whether an element alternative is absent (a null value).
bool absent(const resolver::ResolvedValue& v) {
  const auto* c = v.as<resolver::Concrete>();
  return c != nullptr && c->value().is_null();
}

// The member of an object value (Concrete object or Map); null when it has none.
ResolvedValuePtr member_value(const ResolvedValuePtr& value, std::string_view key) {
  if (const auto* c = value->as<resolver::Concrete>()) {
    if (!c->value().is_object()) return nullptr;
    auto it = c->value().find(key);
    if (it == c->value().end()) return nullptr;
    return resolver::ResolvedValue::concrete(*it);
  }
  if (const auto* map = value->as<resolver::Map>())
    for (const auto& entry : map->entries)
      if (entry.key == key) return entry.value;
  return nullptr;
}

// The string AttributeName of an element value, when it has one.
std::optional<std::string> attribute_name(const ResolvedValuePtr& element) {
  const ResolvedValuePtr name = member_value(element, "AttributeName");
  if (!name) return std::nullopt;
  const auto* c = name->as<resolver::Concrete>();
  if (c == nullptr || !c->value().is_string()) return std::nullopt;
  return c->value().get<std::string>();
}

// The names a list of key elements uses, and the scenarios under which it cannot be read in
// full (not a list, or an element without a string name). `keep` and `owned` hold what the
// occurrences point into.
void read_key_list(const model::SemanticModel& m, const ResolvedValuePtr& value, const ConditionScenario& base,
                   std::vector<model::PathAlternatives>& keep, std::vector<Occurrence>& used,
                   std::vector<const ConditionScenario*>& unreadable, std::deque<ConditionScenario>& owned) {
  if (!value) {
    owned.push_back(base);
    return;
  }
  keep.push_back(model::element_alternatives_of(m, value, base));
  const model::PathAlternatives& alternatives = keep.back();
  for (const auto& branch : alternatives.branches)
    if (!branch.is_list) unreadable.push_back(&branch.scenario);
  for (const auto& e : alternatives.elements) {
    if (absent(*e.value)) continue;
    if (auto name = attribute_name(e.value)) {
      used.push_back(Occurrence{std::move(*name), &e.scenario});
    } else {
      unreadable.push_back(&e.scenario);
    }
  }
}

}  // namespace

// Per attribute name instead of per scenario of the whole Properties: a name is missing when
// some key element that uses it can be present while no definition of it is (in a scenario
// whose AttributeDefinitions is a readable list); unused when some definition of it can be
// present while no key element uses it and every key schema can be read. Each question is
// one memoised satisfiability question (or a few, when a scenario to exclude holds several
// conditions), so the work follows the elements, never their product.
DynamoDbScenarioAnalysis analyze_dynamodb_table_scenarios(const model::SemanticModel& m,
                                                          std::string_view logical_id) {
  DynamoDbScenarioAnalysis out;
  const model::ResolvedResource* table = model::resource(m, logical_id);
  if (table == nullptr || !model::resolved_properties_value(m, logical_id)) return out;
  const conditions::ResourceSatScope sat_scope(m.condition_model(), logical_id);
  ConditionScenario base;
  if (table->condition) base.set(*table->condition, true);
  const auto can_hold = [&](const ConditionScenario& scenario) {
    ConditionScenario merged = base;
    if (!merged.merge(scenario)) return false;
    return merged.empty() || m.condition_model().satisfiability(model::scenario_assignment(merged)) !=
                                 conditions::SatisfiabilityResult::Unsatisfiable;
  };

  // Billing flags: each pair of a BillingMode and a ProvisionedThroughput alternative. Only
  // whether ProvisionedThroughput is there is read; each candidate of a BillingMode parameter
  // counts as a mode of its own.
  const auto billing = model::known_alternatives(m, logical_id, "Properties.BillingMode", model::EnumReading::EachCandidate);
  const auto throughput = model::value_alternatives(m, logical_id, "Properties.ProvisionedThroughput");
  for (const auto& pt : throughput) {
    if (pt.present()) continue;
    for (const auto& bm : billing) {
      const bool no_mode = !bm.present || (bm.known && bm.value.is_null());
      const bool provisioned = bm.known && bm.value.is_string() && bm.value.get_ref<const std::string&>() == "PROVISIONED";
      if (!no_mode && !provisioned) continue;
      ConditionScenario both = bm.scenario;
      if (!both.merge(pt.scenario) || !can_hold(both)) continue;
      (no_mode ? out.default_provisioned_missing_throughput : out.explicit_provisioned_missing_throughput) = true;
      resolved_value::add_joined(no_mode ? out.default_provisioned_scenarios : out.explicit_provisioned_scenarios,
                                 std::move(both));
    }
  }

  // Declared names, per AttributeDefinitions branch; a branch with an unreadable element
  // excludes the scenarios of that element.
  const model::PathAlternatives definitions = model::element_alternatives(m, logical_id, "Properties.AttributeDefinitions");
  std::vector<std::vector<Occurrence>> declared(definitions.branches.size());
  std::vector<std::vector<const ConditionScenario*>> unreadable_definitions(definitions.branches.size());
  for (const auto& e : definitions.elements) {
    if (absent(*e.value)) continue;
    if (auto name = attribute_name(e.value)) {
      declared[e.branch].push_back(Occurrence{std::move(*name), &e.scenario});
    } else {
      unreadable_definitions[e.branch].push_back(&e.scenario);
    }
  }

  // Used names: the table's key schema and each index's.
  // Occurrences point into these; moving a PathAlternatives keeps its element storage, and a
  // deque never moves what it holds.
  std::vector<model::PathAlternatives> keep;
  std::deque<ConditionScenario> owned;
  std::vector<Occurrence> used;
  std::vector<const ConditionScenario*> unreadable_keys;
  const model::PathAlternatives key_schema = model::element_alternatives(m, logical_id, "Properties.KeySchema");
  bool keys_readable = !key_schema.branches.empty() && !key_schema.curtailed;
  for (const auto& branch : key_schema.branches)
    if (!branch.is_list) unreadable_keys.push_back(&branch.scenario);
  for (const auto& e : key_schema.elements) {
    if (absent(*e.value)) continue;
    if (auto name = attribute_name(e.value)) {
      used.push_back(Occurrence{std::move(*name), &e.scenario});
    } else {
      unreadable_keys.push_back(&e.scenario);
    }
  }
  std::vector<model::PathAlternatives> indexes;
  for (std::string_view path : {"Properties.GlobalSecondaryIndexes", "Properties.LocalSecondaryIndexes"}) {
    indexes.push_back(model::element_alternatives(m, logical_id, path));
    keys_readable = keys_readable && !indexes.back().curtailed;
  }
  for (const auto& list : indexes) {
    for (const auto& branch : list.branches)
      if (!branch.is_list && !absent(*branch.value)) unreadable_keys.push_back(&branch.scenario);
    for (const auto& e : list.elements) {
      if (absent(*e.value)) continue;
      const auto* c = e.value->as<resolver::Concrete>();
      if (!e.value->is<resolver::Map>() && !(c != nullptr && c->value().is_object())) {
        unreadable_keys.push_back(&e.scenario);
        continue;
      }
      read_key_list(m, member_value(e.value, "KeySchema"), e.scenario, keep, used, unreadable_keys, owned);
    }
  }
  for (const auto& o : owned) unreadable_keys.push_back(&o);

  std::set<std::string> missing;
  std::set<std::string> unused;
  const auto occurrences_of = [](const std::vector<Occurrence>& list, const std::string& name) {
    std::vector<const ConditionScenario*> found;
    for (const auto& o : list)
      if (o.name == name) found.push_back(o.scenario);
    return found;
  };
  // Missing: a use that can hold in a list branch of AttributeDefinitions without any
  // definition of the name (and without the branch's unreadable elements).
  for (const auto& u : used) {
    if (missing.count(u.name) != 0) continue;
    for (std::size_t b = 0; b < definitions.branches.size(); ++b) {
      const auto& branch = definitions.branches[b];
      if (!branch.is_list) continue;
      ConditionScenario holds = base;
      if (!holds.merge(branch.scenario) || !holds.merge(*u.scenario)) continue;
      auto excluded = occurrences_of(declared[b], u.name);
      excluded.insert(excluded.end(), unreadable_definitions[b].begin(), unreadable_definitions[b].end());
      if (model::can_hold_without(m, holds, excluded) == true) {
        missing.insert(u.name);
        break;
      }
    }
  }
  // Unused: a definition that can hold, with the key schemas readable, without any use.
  if (keys_readable) {
    for (std::size_t b = 0; b < definitions.branches.size(); ++b) {
      for (const auto& d : declared[b]) {
        if (unused.count(d.name) != 0) continue;
        ConditionScenario holds = base;
        if (!holds.merge(*d.scenario)) continue;
        auto excluded = occurrences_of(used, d.name);
        excluded.insert(excluded.end(), unreadable_keys.begin(), unreadable_keys.end());
        excluded.insert(excluded.end(), unreadable_definitions[b].begin(), unreadable_definitions[b].end());
        if (model::can_hold_without(m, holds, excluded) == true) unused.insert(d.name);
      }
    }
  }
  if (missing.empty() && unused.empty()) return out;

  // The names at fault, read together: one template of the table has one disagreement, so the
  // names are grouped by the assignments that give each. Only the conditions the scenarios of
  // those names (and of what suppresses them) name are split, in declaration order, and only
  // while a scenario is undecided, so the split follows the names at fault, never every
  // condition of the table.
  std::vector<const ConditionScenario*> deciding;
  const auto add_named = [&](const std::vector<Occurrence>& list, const std::set<std::string>& names) {
    for (const auto& o : list)
      if (names.count(o.name) != 0) deciding.push_back(o.scenario);
  };
  for (std::size_t b = 0; b < definitions.branches.size(); ++b) {
    deciding.push_back(&definitions.branches[b].scenario);
    for (const auto* s : unreadable_definitions[b]) deciding.push_back(s);
    add_named(declared[b], missing);
    add_named(declared[b], unused);
  }
  add_named(used, missing);
  add_named(used, unused);
  if (!unused.empty()) deciding.insert(deciding.end(), unreadable_keys.begin(), unreadable_keys.end());

  std::vector<std::string> order;
  for (const std::string_view name : m.condition_model().names()) order.emplace_back(name);
  {
    std::set<std::string> named;
    for (const auto* s : deciding) s->for_each([&](const std::string& name, bool) { named.insert(name); });
    std::vector<std::string> declared_order;
    for (auto& name : order)
      if (named.erase(name) != 0) declared_order.push_back(std::move(name));
    declared_order.insert(declared_order.end(), named.begin(), named.end());
    order = std::move(declared_order);
  }
  const auto holds_under = [](const ConditionScenario& s, const ConditionScenario& at) {
    bool holds = true;
    s.for_each([&](const std::string& name, bool value) { holds = holds && at.get(name) == value; });
    return holds;
  };
  const auto any_holds = [&](const std::vector<const ConditionScenario*>& list, const ConditionScenario& at) {
    return std::any_of(list.begin(), list.end(), [&](const ConditionScenario* s) { return holds_under(*s, at); });
  };
  // The first condition, in order, that a scenario still undecided at `at` names.
  const auto next_split = [&](const ConditionScenario& at) -> const std::string* {
    for (const auto& name : order) {
      if (at.contains(name)) continue;
      for (const auto* s : deciding)
        if (s->contains(name) && !holds_under(*s, at)) {
          bool contradicted = false;
          s->for_each([&](const std::string& n, bool v) {
            const auto held = at.get(n);
            contradicted = contradicted || (held && *held != v);
          });
          if (!contradicted) return &name;
        }
    }
    return nullptr;
  };
  std::map<std::pair<std::vector<std::string>, std::vector<std::string>>, std::vector<ConditionScenario>> found;
  std::vector<ConditionScenario> work{ConditionScenario{}};
  std::size_t splits = 0;
  bool curtailed = false;
  while (!work.empty()) {
    ConditionScenario at = std::move(work.back());
    work.pop_back();
    if (!can_hold(at)) continue;
    if (const std::string* name = next_split(at)) {
      if (++splits > MAX_MISMATCH_SPLITS) {
        curtailed = true;
        break;
      }
      work.push_back(at.with(*name, false));
      work.push_back(at.with(*name, true));
      continue;
    }
    // Every scenario that decides the names at fault is decided here.
    std::vector<std::string> missing_here;
    std::vector<std::string> unused_here;
    for (std::size_t b = 0; b < definitions.branches.size(); ++b) {
      const auto& branch = definitions.branches[b];
      if (!branch.is_list || !holds_under(branch.scenario, at) || any_holds(unreadable_definitions[b], at)) continue;
      for (const auto& name : missing)
        if (any_holds(occurrences_of(used, name), at) && !any_holds(occurrences_of(declared[b], name), at))
          missing_here.push_back(name);
      if (keys_readable && !any_holds(unreadable_keys, at))
        for (const auto& name : unused)
          if (any_holds(occurrences_of(declared[b], name), at) && !any_holds(occurrences_of(used, name), at))
            unused_here.push_back(name);
    }
    if (missing_here.empty() && unused_here.empty()) continue;
    resolved_value::add_joined(found[{std::move(missing_here), std::move(unused_here)}], std::move(at));
  }
  if (curtailed) {
    out.attribute_mismatches.push_back(
        DynamoDbAttributeMismatch{{missing.begin(), missing.end()}, {unused.begin(), unused.end()}, {}});
    return out;
  }
  for (auto& [names, scenarios] : found)
    out.attribute_mismatches.push_back(DynamoDbAttributeMismatch{names.first, names.second, std::move(scenarios)});
  return out;
}

}  // namespace formwork::template_model::dynamodb
