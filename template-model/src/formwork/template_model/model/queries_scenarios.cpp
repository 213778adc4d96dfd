// Scenario queries of the semantic model and the model-wide scenario budget.
#include <algorithm>
#include <mutex>

#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
#include "formwork/template_model/scenarios/source_paths.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::model {
namespace {

using budget::BudgetKind;

constexpr std::string_view SCENARIO_PROPERTIES_PREFIX = "Properties.";


// The value the scenario queries enumerate for (id, path).
ResolvedValuePtr scenario_value(const SemanticModel& m, std::string_view id, std::string_view path) {
  if (ResolvedValuePtr v = value_at(m, id, path)) return v;
  return resolve_via_properties_if(m, id, path);
}

const std::shared_ptr<const ValueScenarioList>& no_value_scenarios() {
  static const std::shared_ptr<const ValueScenarioList> none = std::make_shared<const ValueScenarioList>();
  return none;
}

// The memoised scenarios of (id, path), shared with the cache. A path without a value has none,
// and nothing is kept for it: a template of many bare resources is asked about absent
// properties of each of them.
std::shared_ptr<const ValueScenarioList> resolve_scenarios_shared(const SemanticModel& m,
                                                                  std::string_view logical_id,
                                                                  std::string_view path) {
  // Held while a missing entry is computed, so every key is computed once.
  std::lock_guard<std::mutex> lock(m.scenario_cache.lock);
  {
    // The lookup key reuses this thread's buffers: a query answered from the cache, or about a
    // path without a value, allocates no key.
    thread_local ItemPath probe;
    probe.first.assign(logical_id);
    probe.second.assign(path);
    auto it = m.scenario_cache.entries.find(probe);
    if (it != m.scenario_cache.entries.end()) return it->second;
  }
  ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value) return no_value_scenarios();
  auto list = std::make_shared<ValueScenarioList>();
  list->items = collect_scenarios_with_budget_from(m, value, ConditionScenario{}, DEFAULT_SCENARIO_LIMIT).scenarios;
  std::shared_ptr<const ValueScenarioList> shared = std::move(list);
  m.scenario_cache.entries.emplace(ItemPath{std::string(logical_id), std::string(path)}, shared);
  return shared;
}

}  // namespace

ScenarioCollection collect_scenarios_with_budget_from(const SemanticModel& m, const ResolvedValuePtr& value,
                                                      const ConditionScenario& base, std::uint64_t limit) {
  ScenarioCollection out;
  std::lock_guard<std::mutex> lock(m.scenario_budget_lock);
  const std::uint64_t total = m.scenario_total;
  if (total >= SCENARIO_TOTAL_CAP) {
    m.budget_tracker->record(BudgetKind::ScenarioCombinationsTotal);
    out.curtailed = true;
    return out;
  }
  const std::uint64_t remaining = SCENARIO_TOTAL_CAP - total;
  const std::uint64_t max = std::min(limit, remaining);
  if (value) {
    out.curtailed = resolved_value::collect_scenarios(value, base, static_cast<std::size_t>(max), out.scenarios);
  }
  if (out.curtailed) {
    if (limit == DEFAULT_SCENARIO_LIMIT && total <= SCENARIO_TOTAL_CAP - DEFAULT_SCENARIO_LIMIT)
      m.budget_tracker->record(BudgetKind::ScenarioCombinationsPerValue);
    if (limit >= remaining) m.budget_tracker->record(BudgetKind::ScenarioCombinationsTotal);
  }
  m.scenario_total += out.scenarios.size();
  return out;
}

ScenarioCollection resolve_scenarios_with_limit(const SemanticModel& m, std::string_view logical_id,
                                                std::string_view path, std::uint64_t limit) {
  ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value) return {};
  return collect_scenarios_with_budget_from(m, value, ConditionScenario{}, limit);
}

std::vector<ValueScenario> resolve_scenarios(const SemanticModel& m, std::string_view logical_id,
                                             std::string_view path) {
  return resolve_scenarios_shared(m, logical_id, path)->items;
}

namespace {

// Deepest nesting read by value_under_scenario (the value nesting limit).
constexpr std::size_t CHOSEN_VALUE_DEPTH = 512;

// The JSON of the value with each Conditional taking the branch `scenario` names, or, for one
// it does not name, the first branch (true first) under which the choices made so far can
// still occur; each choice is added to `scenario`. An Enum gives its first variant. None for a
// part only deployment determines. AWS::NoValue drops the member or item it stands for.
std::optional<Json> chosen_json(const SemanticModel& m, const ResolvedValuePtr& value, ConditionScenario& scenario,
                                std::size_t depth) {
  if (depth > CHOSEN_VALUE_DEPTH) return std::nullopt;
  // The first branch the walk takes that can hold with the choices made so far.
  constexpr BranchWalk first_that_holds{.prune_unsatisfiable = true, .enums = true};
  ResolvedValuePtr chosen;
  for_each_branch(m, value, scenario, first_that_holds, [&](const ResolvedValuePtr& v, ConditionScenario&& s) {
    chosen = v;
    scenario = std::move(s);
    return false;
  });
  if (!chosen) return std::nullopt;
  const resolver::ResolvedValue* v = chosen.get();
  if (const auto* c = v->as<resolver::Concrete>()) return c->value();
  if (const auto* list = v->as<resolver::List>()) {
    Json out = Json::array();
    for (const auto& item : list->items) {
      auto json = chosen_json(m, item, scenario, depth + 1);
      if (!json) return std::nullopt;
      if (!json->is_null()) out.push_back(std::move(*json));  // AWS::NoValue drops the item
    }
    return out;
  }
  if (const auto* map = v->as<resolver::Map>()) {
    Json out = Json::object();
    for (const auto& entry : map->entries) {
      auto json = chosen_json(m, entry.value, scenario, depth + 1);
      if (!json) return std::nullopt;
      if (!json->is_null()) out[entry.key] = std::move(*json);
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> value_under_scenario(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                                         const ConditionScenario& scenario) {
  const ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value || !scenario_can_hold(m, scenario)) return std::nullopt;
  ConditionScenario chosen = scenario;
  auto json = chosen_json(m, value, chosen, 0);
  if (!json || resolved_value::json_contains_markers(*json)) return std::nullopt;
  return json;
}

std::vector<JsonScenario> resolve_scenarios_json_uncached(const SemanticModel& m, std::string_view logical_id,
                                                          std::string_view path) {
  std::vector<JsonScenario> out;
  const auto list = resolve_scenarios_shared(m, logical_id, path);
  for (const ValueScenario& vs : list->items) {
    if (resolved_value::contains_dynamic_resolved(*vs.value)) continue;
    if (!scenario_can_hold(m, vs.scenario)) continue;
    auto json = serialization::resolved_value_to_json_clean(*vs.value);
    if (!json || resolved_value::json_contains_markers(*json)) continue;
    out.emplace_back(std::move(*json), vs.scenario);
  }
  return out;
}

PathAlternatives element_alternatives(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  const ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value) return {};
  return element_alternatives_of(m, value, ConditionScenario{});
}

namespace {

// The branches of the value (the Conditionals and Enums above any list choose them), and with
// `elements` the alternatives of each element of a list branch.
// An element whose own alternatives may exceed `element_limit` (when given) is taken by the
// Conditionals and Enums above it only: its inner choices stay in its value, unenumerated.
PathAlternatives walk_alternatives(const SemanticModel& m, const ResolvedValuePtr& value,
                                   const ConditionScenario& base, bool elements,
                                   std::optional<std::size_t> element_limit = std::nullopt) {
  PathAlternatives out;
  // The Conditionals and Enums above the list (true branch first, variants in order).
  constexpr BranchWalk above_list{.prune_unsatisfiable = false, .enums = true};
  for_each_branch(m, value, base, above_list, [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
    if (out.branches.size() >= DEFAULT_SCENARIO_LIMIT) {
      out.curtailed = true;
      m.budget_tracker->record(BudgetKind::ScenarioCombinationsPerValue);
      return false;
    }
    const std::size_t branch = out.branches.size();
    PathBranch b{v, scenario, false, 0};
    if (const auto* list = v->as<resolver::List>()) {
      b.is_list = true;
      b.element_count = list->items.size();
      for (std::size_t i = 0; elements && i < list->items.size(); ++i) {
        // Each element within the per-value bound; the model-wide total is not charged, since
        // these alternatives are never multiplied together.
        std::vector<ValueScenario> collected;
        if (element_limit && alternative_count_bound(*list->items[i], *element_limit + 1) > *element_limit) {
          out.inner_choices_kept = true;
          for_each_branch(m, list->items[i], scenario, above_list,
                          [&](const ResolvedValuePtr& item, ConditionScenario&& s) {
                            out.elements.push_back(ElementAlternative{branch, i, item, std::move(s)});
                            return true;
                          });
          continue;
        }
        if (resolved_value::collect_scenarios(list->items[i], scenario, DEFAULT_SCENARIO_LIMIT, collected)) {
          out.curtailed = true;
          m.budget_tracker->record(BudgetKind::ScenarioCombinationsPerValue);
        }
        for (auto& vs : collected)
          out.elements.push_back(ElementAlternative{branch, i, std::move(vs.value), std::move(vs.scenario)});
      }
    } else if (const auto* concrete = v->as<resolver::Concrete>(); concrete && concrete->value().is_array()) {
      b.is_list = true;
      b.element_count = concrete->value().size();
      for (std::size_t i = 0; elements && i < b.element_count; ++i)
        out.elements.push_back(
            ElementAlternative{branch, i, resolver::ResolvedValue::concrete(concrete->value()[i]), scenario});
    }
    out.branches.push_back(std::move(b));
    return true;
  });
  return out;
}

}  // namespace

PathAlternatives element_alternatives_of(const SemanticModel& m, const ResolvedValuePtr& value,
                                         const ConditionScenario& base) {
  return walk_alternatives(m, value, base, true);
}

PathAlternatives bounded_element_alternatives(const SemanticModel& m, std::string_view logical_id,
                                              std::string_view path, std::size_t element_limit) {
  const ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value) return {};
  return walk_alternatives(m, value, ConditionScenario{}, true, element_limit);
}

PathAlternatives bounded_element_alternatives_of(const SemanticModel& m, const ResolvedValuePtr& value,
                                                 std::size_t element_limit) {
  if (!value) return {};
  return walk_alternatives(m, value, ConditionScenario{}, true, element_limit);
}

std::vector<PathBranch> value_branches(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  const ResolvedValuePtr value = scenario_value(m, logical_id, path);
  if (!value) return {};
  return walk_alternatives(m, value, ConditionScenario{}, false).branches;
}

std::optional<bool> can_hold_without(const SemanticModel& m, const ConditionScenario& holds,
                                     const std::vector<const ConditionScenario*>& excluded, std::size_t max_choices) {
  // Per excluded scenario, the conditions it adds to `holds`: one of them must flip. An
  // excluded scenario that `holds` contradicts never holds; one that adds nothing always does.
  std::vector<std::vector<std::pair<std::string, bool>>> flips;
  for (const ConditionScenario* e : excluded) {
    std::vector<std::pair<std::string, bool>> extra;
    bool contradicts = false;
    e->for_each([&](const std::string& name, bool value) {
      const auto held = holds.get(name);
      if (held && *held != value) contradicts = true;
      if (!held) extra.emplace_back(name, !value);
    });
    if (contradicts) continue;
    if (extra.empty()) return false;
    std::sort(extra.begin(), extra.end());
    flips.push_back(std::move(extra));
  }
  // One flip per excluded scenario, tried in order; each consistent choice is one question.
  std::vector<std::size_t> choice(flips.size(), 0);
  std::size_t asked = 0;
  bool undecided = false;
  while (true) {
    ConditionScenario candidate = holds;
    bool consistent = true;
    for (std::size_t i = 0; i < flips.size() && consistent; ++i) {
      const auto& [name, value] = flips[i][choice[i]];
      const auto held = candidate.get(name);
      if (held && *held != value) consistent = false;
      if (!held) candidate.set(name, value);
    }
    if (consistent) {
      if (++asked > max_choices) return std::nullopt;
      const auto answer = candidate.empty() ? conditions::SatisfiabilityResult::Satisfiable
                                            : m.condition_model().satisfiability(scenario_assignment(candidate));
      if (answer == conditions::SatisfiabilityResult::Satisfiable) return true;
      if (answer == conditions::SatisfiabilityResult::Unknown) undecided = true;
    }
    std::size_t i = 0;
    while (i < flips.size() && ++choice[i] == flips[i].size()) choice[i++] = 0;
    if (i == flips.size()) break;
  }
  if (undecided) return std::nullopt;
  return false;
}

std::uint64_t enumerated_combinations(const PathAlternatives& alternatives, std::uint64_t cap) {
  std::uint64_t total = 0;
  std::size_t e = 0;
  for (std::size_t b = 0; b < alternatives.branches.size(); ++b) {
    std::uint64_t product = 1;
    while (e < alternatives.elements.size() && alternatives.elements[e].branch == b) {
      const std::size_t index = alternatives.elements[e].index;
      std::uint64_t count = 0;
      for (; e < alternatives.elements.size() && alternatives.elements[e].branch == b &&
             alternatives.elements[e].index == index;
           ++e)
        ++count;
      product = count != 0 && product > cap / count ? cap : std::min(cap, product * count);
    }
    total = std::min(cap, total + product);
  }
  return total;
}

std::shared_ptr<const JsonScenarioList> cache_json_scenarios(const SemanticModel& m, const ItemPath& key,
                                                             std::vector<JsonScenario> list) {
  std::lock_guard<std::mutex> lock(m.json_scenario_cache.lock);
  auto it = m.json_scenario_cache.entries.find(key);
  if (it != m.json_scenario_cache.entries.end()) return it->second;
  auto stored = std::make_shared<JsonScenarioList>();
  stored->items = std::move(list);
  std::shared_ptr<const JsonScenarioList> shared = std::move(stored);
  m.json_scenario_cache.entries.emplace(key, shared);
  return shared;
}

std::shared_ptr<const JsonScenarioList> resolve_scenarios_json_shared(const SemanticModel& m,
                                                                      std::string_view logical_id,
                                                                      std::string_view path) {
  {
    // As in resolve_scenarios_shared, a lookup allocates no key.
    thread_local ItemPath probe;
    probe.first.assign(logical_id);
    probe.second.assign(path);
    std::lock_guard<std::mutex> lock(m.json_scenario_cache.lock);
    auto it = m.json_scenario_cache.entries.find(probe);
    if (it != m.json_scenario_cache.entries.end()) return it->second;
  }
  // Nothing is kept for a path without a value (see resolve_scenarios_shared).
  if (resolve_scenarios_shared(m, logical_id, path)->items.empty()) {
    static const std::shared_ptr<const JsonScenarioList> none = std::make_shared<const JsonScenarioList>();
    return none;
  }
  // Not held while computing: the condition model's locks are taken inside.
  return cache_json_scenarios(m, ItemPath{std::string(logical_id), std::string(path)},
                              resolve_scenarios_json_uncached(m, logical_id, path));
}

std::vector<JsonScenario> resolve_scenarios_json(const SemanticModel& m, std::string_view logical_id,
                                                 std::string_view path) {
  return resolve_scenarios_json_shared(m, logical_id, path)->items;
}

bool has_unresolved_scenario(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  // Some alternative holds a part only deployment knows exactly when some branch of the value
  // does: one walk of the value, its choices never multiplied out.
  const ResolvedValuePtr value = scenario_value(m, logical_id, path);
  return !value || resolved_value::contains_dynamic_resolved(*value);
}

namespace {

// The least and greatest length over the branches of a value, a text kept as pieces measured
// from its pieces (never listed), every other value as estimate_resolved_string_length_bounds
// reads it.
std::optional<resolved_value::StringLengthBounds> length_bounds(const ResolvedValuePtr& value) {
  using Bounds = resolved_value::StringLengthBounds;
  std::optional<Bounds> out;
  std::vector<const ResolvedValuePtr*> work{&value};
  while (!work.empty()) {
    const ResolvedValuePtr& at = *work.back();
    work.pop_back();
    std::optional<Bounds> b;
    if (const auto* c = at->as<resolver::Conditional>()) {
      work.push_back(&c->if_false);
      work.push_back(&c->if_true);
      continue;
    }
    if (const auto* pieces = resolver::text_pieces_of(at)) {
      if (const auto t = resolver::text_length_bounds(*pieces)) b = Bounds{t->shortest, t->longest};
    } else {
      b = resolved_value::estimate_resolved_string_length_bounds(*at);
    }
    if (!b) return std::nullopt;
    out = out ? Bounds{std::min(out->shortest, b->shortest), std::max(out->longest, b->longest)} : *b;
  }
  return out;
}

}  // namespace

std::optional<resolved_value::StringLengthBounds> estimated_string_length_bounds(const SemanticModel& m,
                                                                                 std::string_view logical_id,
                                                                                 std::string_view path) {
  ResolvedValuePtr value = resolve_deep(m, logical_id, path);
  if (!value) value = resolve(m, logical_id, path);
  if (!value) return std::nullopt;
  if (const auto* c = value->as<resolver::Concrete>(); c != nullptr && c->value().is_string()) return std::nullopt;
  return length_bounds(value);
}

std::optional<std::string> scenario_source_path(const SemanticModel& m, std::string_view logical_id,
                                                std::string_view path, const ConditionScenario& scenario) {
  ResolvedValuePtr whole = resolved_properties_value(m, logical_id);
  if (!whole) return std::nullopt;
  std::string_view rest = path;
  if (rest == "Properties") {
    rest = {};
  } else if (rest.size() >= SCENARIO_PROPERTIES_PREFIX.size() && rest.substr(0, SCENARIO_PROPERTIES_PREFIX.size()) == SCENARIO_PROPERTIES_PREFIX) {
    rest = rest.substr(SCENARIO_PROPERTIES_PREFIX.size());
  }
  return resolved_value::scenario_source_path_at(*whole, rest, scenario, "Properties");
}

std::vector<budget::BudgetKind> exhausted_budget_kinds(const SemanticModel& m) {
  return m.budget_tracker->recorded();
}

void record_budget_exhaustion(const SemanticModel& m, budget::BudgetKind kind) { m.budget_tracker->record(kind); }

bool scenario_budget_exhausted(const SemanticModel& m) {
  std::lock_guard<std::mutex> lock(m.scenario_budget_lock);
  return m.scenario_total > SCENARIO_TOTAL_CAP - 1;
}

bool budget_analysis_incomplete(const SemanticModel& m) { return m.budget_tracker->analysis_incomplete(); }

bool condition_is_valid_for_reachability(const SemanticModel& m, std::string_view condition) {
  return m.inline_condition_names.count(std::string(condition)) == 0;
}

bool resource_condition_is_valid(const SemanticModel& m, std::string_view logical_id) {
  return m.invalid_condition_resources.count(std::string(logical_id)) == 0;
}

std::uint64_t scenario_total(const SemanticModel& m) {
  std::lock_guard<std::mutex> lock(m.scenario_budget_lock);
  return m.scenario_total;
}

void set_scenario_total_for_testing(const SemanticModel& m, std::uint64_t total) {
  std::lock_guard<std::mutex> lock(m.scenario_budget_lock);
  m.scenario_total = total;
}

}  // namespace formwork::template_model::model
