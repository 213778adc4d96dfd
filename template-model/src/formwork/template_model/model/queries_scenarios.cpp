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
