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

bool is_object_value(const ResolvedValuePtr& value) {
  const auto* c = value->as<resolver::Concrete>();
  return value->is<resolver::Map>() || (c != nullptr && c->value().is_object());
}

// The items of a list value (a List, or a Concrete array as Concrete items); none for any other
// value.
std::optional<std::vector<ResolvedValuePtr>> list_items(const ResolvedValuePtr& value) {
  if (const auto* list = value->as<resolver::List>()) return list->items;
  const auto* c = value->as<resolver::Concrete>();
  if (c == nullptr || !c->value().is_array()) return std::nullopt;
  std::vector<ResolvedValuePtr> items;
  items.reserve(c->value().size());
  for (const Json& item : c->value()) items.push_back(resolver::ResolvedValue::concrete(item));
  return items;
}

// The values the Conditionals (and the candidates of an Enum) at the top of `value` choose, each
// with `base` extended by the choices made. Only the top of the value is split: what its
// members hold is read at their own paths.
std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> top_branches(const model::SemanticModel& m,
                                                                         const ResolvedValuePtr& value,
                                                                         const ConditionScenario& base) {
  std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> out;
  model::for_each_branch(m, value, base, model::BranchWalk{.enums = true},
                         [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
                           out.emplace_back(v, std::move(scenario));
                           return true;
                         });
  return out;
}

// One list of key elements (AttributeDefinitions, a KeySchema) read one element at a time:
// the alternatives of the list itself, and per element the alternatives of its AttributeName,
// each split only by the Fn::If on the way to that name (the list's, the element's, the
// name's), never by the choices inside the element's other members.
struct KeyList {
  // The list's own alternatives; `is_list` tells which hold a list.
  std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> branches;
  std::vector<bool> is_list;
  // Per branch: the names of its elements, and the scenarios under which an element is there
  // with no string AttributeName. Deques: occurrences point into the scenarios.
  std::vector<std::deque<std::pair<std::optional<std::string>, ConditionScenario>>> elements;
};

// Reads the key elements of a list whose alternatives are `branches`.
KeyList read_key_list(const model::SemanticModel& m, std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> branches) {
  KeyList out;
  out.branches = std::move(branches);
  out.is_list.resize(out.branches.size(), false);
  out.elements.resize(out.branches.size());
  for (std::size_t b = 0; b < out.branches.size(); ++b) {
    const auto& [value, scenario] = out.branches[b];
    if (!value) continue;
    const auto items = list_items(value);
    if (!items) continue;
    out.is_list[b] = true;
    for (const ResolvedValuePtr& item : *items) {
      for (auto& [element, element_scenario] : top_branches(m, item, scenario)) {
        const auto* c = element->as<resolver::Concrete>();
        if (c != nullptr && c->value().is_null()) continue;  // removed by AWS::NoValue
        const ResolvedValuePtr name = member_value(element, "AttributeName");
        if (!name) {
          out.elements[b].emplace_back(std::nullopt, std::move(element_scenario));
          continue;
        }
        for (auto& [n, name_scenario] : top_branches(m, name, element_scenario)) {
          const auto* text = n->as<resolver::Concrete>();
          if (text != nullptr && text->value().is_string()) {
            out.elements[b].emplace_back(text->value().get<std::string>(), std::move(name_scenario));
          } else {
            out.elements[b].emplace_back(std::nullopt, std::move(name_scenario));
          }
        }
      }
    }
  }
  return out;
}

// The alternatives of the value at a path of the table, as `read_key_list` takes them.
std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> path_branches(const model::SemanticModel& m,
                                                                          std::string_view logical_id,
                                                                          std::string_view path, bool& curtailed) {
  std::vector<std::pair<ResolvedValuePtr, ConditionScenario>> out;
  auto alternatives = model::value_alternatives(m, logical_id, path);
  curtailed = curtailed || alternatives.size() >= model::VALUE_ALTERNATIVE_LIMIT;
  for (auto& a : alternatives) {
    if (!a.value) {
      out.emplace_back(nullptr, std::move(a.scenario));
      continue;
    }
    // A parameter with allowed values stands for each of its candidates.
    for (auto& branch : top_branches(m, a.value, a.scenario)) out.push_back(std::move(branch));
  }
  return out;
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
  bool definitions_curtailed = false;  // the definitions read are judged as far as they go
  const KeyList definitions =
      read_key_list(m, path_branches(m, logical_id, "Properties.AttributeDefinitions", definitions_curtailed));
  std::vector<std::vector<Occurrence>> declared(definitions.branches.size());
  std::vector<std::vector<const ConditionScenario*>> unreadable_definitions(definitions.branches.size());
  for (std::size_t b = 0; b < definitions.branches.size(); ++b) {
    for (const auto& [name, scenario] : definitions.elements[b]) {
      if (name) {
        declared[b].push_back(Occurrence{*name, &scenario});
      } else {
        unreadable_definitions[b].push_back(&scenario);
      }
    }
  }

  // Used names: the table's key schema and each index's. Occurrences point into `keys` (a
  // deque never moves what it holds).
  std::deque<KeyList> keys;
  std::vector<Occurrence> used;
  std::vector<const ConditionScenario*> unreadable_keys;
  const auto add_uses = [&](const KeyList& list) {
    for (std::size_t b = 0; b < list.branches.size(); ++b) {
      if (!list.is_list[b]) unreadable_keys.push_back(&list.branches[b].second);
      for (const auto& [name, scenario] : list.elements[b]) {
        if (name) {
          used.push_back(Occurrence{*name, &scenario});
        } else {
          unreadable_keys.push_back(&scenario);
        }
      }
    }
  };
  bool keys_curtailed = false;
  add_uses(keys.emplace_back(read_key_list(m, path_branches(m, logical_id, "Properties.KeySchema", keys_curtailed))));
  // An index is read one element at a time, and in each element its KeySchema at its own
  // path: the choices inside its other members (projections, throughput) are never read.
  std::deque<ConditionScenario> unreadable_indexes;
  for (std::string_view path : {"Properties.GlobalSecondaryIndexes", "Properties.LocalSecondaryIndexes"}) {
    for (auto& [list, list_scenario] : path_branches(m, logical_id, path, keys_curtailed)) {
      if (!list) continue;
      const auto items = list_items(list);
      if (!items) {
        unreadable_indexes.push_back(std::move(list_scenario));
        continue;
      }
      for (const ResolvedValuePtr& item : *items) {
        for (auto& [index, index_scenario] : top_branches(m, item, list_scenario)) {
          const auto* c = index->as<resolver::Concrete>();
          if (c != nullptr && c->value().is_null()) continue;  // removed by AWS::NoValue
          const ResolvedValuePtr key_schema = is_object_value(index) ? member_value(index, "KeySchema") : nullptr;
          if (!key_schema) {
            unreadable_indexes.push_back(std::move(index_scenario));
            continue;
          }
          add_uses(keys.emplace_back(read_key_list(m, top_branches(m, key_schema, index_scenario))));
        }
      }
    }
  }
  for (const auto& s : unreadable_indexes) unreadable_keys.push_back(&s);
  const bool keys_readable = !keys_curtailed;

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
      if (!definitions.is_list[b]) continue;
      ConditionScenario holds = base;
      if (!holds.merge(definitions.branches[b].second) || !holds.merge(*u.scenario)) continue;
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
    deciding.push_back(&definitions.branches[b].second);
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
      if (!definitions.is_list[b] || !holds_under(definitions.branches[b].second, at) ||
          any_holds(unreadable_definitions[b], at))
        continue;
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
