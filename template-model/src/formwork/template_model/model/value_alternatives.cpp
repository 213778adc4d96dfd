// The alternatives of the value at a path and the combinations of several paths' alternatives.
#include "formwork/template_model/model/value_alternatives.hpp"

#include <array>
#include <string>
#include <utility>

#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::template_model::model {
namespace {

namespace rv = resolver;
using resolved_value::ConditionScenario;
using resolver::JsonPtr;

constexpr std::string_view ALTERNATIVE_PROPERTIES_PREFIX = "Properties.";
// Depth counts from 0 at the root, so a value nested 512 levels below it is still read, and a
// deeper one gives no answer instead of using up the call stack.
constexpr std::size_t MAX_KNOWN_DEPTH = 512;

// The segment of `path` that starts at `from` and the position after its dot.
std::pair<std::string_view, std::size_t> segment_at(std::string_view path, std::size_t from) {
  const std::size_t dot = path.find('.', from);
  // The last segment has no dot after it, so the position returned is the path's size, which the
  // walk takes as the end. In "Tags.0.Key", starting at 5 gives "0" and 7, and starting at 7 gives
  // "Key" and 10.
  if (dot == std::string_view::npos) return {path.substr(from), path.size()};
  return {path.substr(from, dot - from), dot + 1};
}

// The member of a Concrete value the segment names, as a Concrete value; none when absent.
ResolvedValuePtr concrete_step(const ResolvedValuePtr& value, std::string_view segment) {
  const JsonPtr json = rv::ResolvedValue::shared_json(value);
  if (json->is_object()) {
    const auto it = json->find(std::string(segment));
    if (it == json->end()) return nullptr;
    // The new pointer aliases the member but shares ownership of the whole document, so nothing is
    // copied and the member lives as long as the returned value.
    return rv::ResolvedValue::concrete(JsonPtr(json, &*it));
  }
  if (json->is_array()) {
    const auto index = resolved_value::parse_path_index(segment);
    // Text that is no index ends the step, and the bound is tested before the cast, so only an
    // index within the array is narrowed.
    if (!index || *index >= json->size()) return nullptr;
    return rv::ResolvedValue::concrete(JsonPtr(json, &(*json)[static_cast<std::size_t>(*index)]));
  }
  // A string, number, boolean or null has no children, so a path that goes on below one finds
  // nothing.
  return nullptr;
}

// One step down: the child the segment names; none when the value has no such child. A value
// only deployment knows (or a reference) stands for its own unknown children.
ResolvedValuePtr child(const ResolvedValuePtr& value, std::string_view segment) {
  if (value->is<rv::Concrete>()) return concrete_step(value, segment);
  if (const auto* map = value->as<rv::Map>()) {
    for (const auto& entry : map->entries)
      if (entry.key == segment) return entry.value;
    return nullptr;
  }
  if (const auto* list = value->as<rv::List>()) {
    const auto index = resolved_value::parse_path_index(segment);
    if (!index || *index >= list->items.size()) return nullptr;
    return list->items[static_cast<std::size_t>(*index)];
  }
  // `value_alternatives` splits a Conditional and looks through an Enum before it steps down, so
  // neither arrives at this fallback from there.
  return rv::ResolvedValue::dynamic("known only at deployment");
}

// A null pointer and a Concrete null both count as absent, the second being what a branch that
// chooses AWS::NoValue leaves. An empty string, list or object is still present.
bool is_absent(const ResolvedValuePtr& value) {
  if (value == nullptr) return true;
  const auto* c = value->as<rv::Concrete>();
  return c != nullptr && c->value().is_null();
}

}  // namespace

std::string_view without_properties_prefix(std::string_view path) {
  if (path.starts_with(ALTERNATIVE_PROPERTIES_PREFIX)) path.remove_prefix(ALTERNATIVE_PROPERTIES_PREFIX.size());
  return path;
}

namespace {

// The one reading of the search's answer: only a proof rules a scenario out.
bool assignment_can_hold(const SemanticModel& m, const ConditionScenario& assignment) {
  // The storage is tested first because `condition_model()` may be asked only of a model that has
  // one.
  if (assignment.empty() || !m.condition_model_storage) return true;
  return m.condition_model().satisfiability(assignment) != conditions::SatisfiabilityResult::Unsatisfiable;
}

}  // namespace

bool scenario_can_hold(const SemanticModel& m, const ConditionScenario& scenario,
                       std::optional<std::string_view> condition) {
  ConditionScenario assignment = scenario;
  if (condition) {
    const auto held = scenario.get(*condition);
    // An optional equals false only when it holds false, so a condition the scenario leaves open
    // passes this test and is set to true below. A direct contradiction is answered without a
    // search.
    if (held == false) return false;
    if (!held) assignment.set(std::string(*condition), true);
  }
  return assignment_can_hold(m, assignment);
}

bool scenario_reachable_for(const SemanticModel& m, const ConditionScenario& scenario, std::string_view logical_id) {
  // The span points at the parameter itself, which lives until the inner call returns.
  return scenario_reachable_for(m, scenario, std::span<const std::string_view>(&logical_id, 1));
}

bool scenario_reachable_for(const SemanticModel& m, const ConditionScenario& scenario,
                            std::span<const std::string_view> logical_ids) {
  // The Conditions gather in a copy, so one question covers all the resources together: for
  // C=false with resources under A and B, it asks about A=true, B=true, C=false. A Condition that
  // two resources share is added once.
  ConditionScenario seen = scenario;
  for (std::string_view id : logical_ids) {
    const ResolvedResource* r = resource(m, id);
    if (r == nullptr || !r->condition) continue;
    const auto held = seen.get(*r->condition);
    if (held == false) return false;
    if (!held) {
      seen.set(*r->condition, true);
    }
  }
  return assignment_can_hold(m, seen);
}

std::vector<resolved_value::ConditionScenario> removed_value_scenarios(const SemanticModel& m,
                                                                       const ResolvedValuePtr& value) {
  std::vector<resolved_value::ConditionScenario> out;
  if (!value || !value->is<resolver::Conditional>()) return out;
  // Pruning asks the model at each new choice, so a scenario that gets to the visitor has already
  // passed that question.
  for_each_branch(m, value, {}, BranchWalk{.prune_unsatisfiable = true},
                  [&](const ResolvedValuePtr& chosen, resolved_value::ConditionScenario&& scenario) {
                    const auto* c = chosen->as<resolver::Concrete>();
                    if (c != nullptr && c->value().is_null()) out.push_back(std::move(scenario));
                    return true;
                  });
  return out;
}

std::vector<std::pair<std::string, resolved_value::ConditionScenario>> chosen_empty_join_scenarios(
    const SemanticModel& m, std::string_view logical_id) {
  std::vector<std::pair<std::string, resolved_value::ConditionScenario>> out;
  const std::vector<PathValuePair>* joins = &m.output_chosen_empty_joins;
  if (!logical_id.empty()) {
    const auto* r = m.resources.find(logical_id);
    if (r == nullptr) return out;
    joins = &r->diagnostics->chosen_empty_joins;
  }
  for (const PathValuePair& join : *joins) {
    resolved_value::ConditionScenario scenario;
    // The recorded choices become a scenario of their own, and only they are asked about: the
    // resource's Condition is not part of this question.
    graph::for_each_context_choice(join.value, [&](std::string_view name, bool value) {
      scenario.set(std::string(name), value);
    });
    if (scenario_can_hold(m, scenario)) out.emplace_back(join.path, std::move(scenario));
  }
  return out;
}

std::vector<ValueAlternative> value_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                 std::string_view path) {
  std::vector<ValueAlternative> out;
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return out;
  const std::string_view rest = without_properties_prefix(path);
  // The start: a whole-Properties Fn::If holds every path; otherwise the top-level property.
  ResolvedValuePtr start;
  std::size_t at = 0;
  // The size test matters: an Fn::If beside other keys does not choose the whole Properties. When
  // it does, `at` stays 0 and each branch is walked from the first segment; otherwise the first
  // segment is used up here to find the property.
  if (const ResolvedValuePtr* whole = r->properties.find("Fn::If"); whole != nullptr && r->properties.size() == 1) {
    start = *whole;
  } else {
    const auto [head, next] = segment_at(rest, 0);
    if (const ResolvedValuePtr* top = r->properties.find(head)) start = *top;
    at = next;
  }
  // This answer comes before any reachability question, so it is given even when the resource's
  // Condition can never be true.
  if (start == nullptr) {
    out.push_back(ValueAlternative{nullptr, {}});
    return out;
  }
  const std::array<std::string_view, 1> ids{logical_id};
  struct Pending {
    ResolvedValuePtr value;
    std::size_t at;
    ConditionScenario scenario;
  };
  std::vector<Pending> work;
  work.push_back(Pending{std::move(start), at, {}});
  bool curtailed = false;
  while (!work.empty()) {
    Pending p = std::move(work.back());
    work.pop_back();
    if (p.value->is<rv::Conditional>()) {
      // Each branch continues down the path from here (pushed in reverse, so the true side is
      // read first).
      std::vector<Pending> branches;
      // The scenario so far is the base, so a condition decided higher up keeps its side: within
      // the true branch of A, another Fn::If on A gives one branch, not two. Nothing is pruned
      // here, because each finished alternative is checked once further down.
      for_each_branch(m, p.value, p.scenario, BranchWalk{}, [&](const ResolvedValuePtr& v, ConditionScenario&& s) {
        branches.push_back(Pending{v, p.at, std::move(s)});
        return true;
      });
      for (auto it = branches.rbegin(); it != branches.rend(); ++it) work.push_back(std::move(*it));
      continue;
    }
    // Absence is settled before the rest of the path is followed, so a branch that removes a
    // parent makes every path below it absent too.
    ResolvedValuePtr found = is_absent(p.value) ? nullptr : p.value;
    if (found != nullptr && p.at < rest.size()) {
      // The reader consumes the rest of the path, so the position moves to the end. Going round
      // the loop again lets a Conditional it returns be split like any other.
      if (found->is<rv::Enum>()) {
        // The resolver's own path reader looks into every candidate at once.
        work.push_back(
            Pending{resolved_value::resolved_value_at_path(found, rest.substr(p.at)), rest.size(), std::move(p.scenario)});
        // A null pointer must not stay on the stack, since the next round calls `is` on it. A
        // Concrete null passes through `is_absent` and ends as an absent alternative.
        if (work.back().value == nullptr) work.back().value = rv::ResolvedValue::concrete(Json(nullptr));
        continue;
      }
      const auto [segment, next] = segment_at(rest, p.at);
      if (ResolvedValuePtr c = child(found, segment)) {
        work.push_back(Pending{std::move(c), next, std::move(p.scenario)});
        continue;
      }
      found = nullptr;
    }
    if (!scenario_reachable_for(m, p.scenario, ids)) continue;
    // Only reachable alternatives count, and the limit trips on the first one beyond it, so a
    // value with exactly that many is complete and records nothing.
    if (out.size() >= VALUE_ALTERNATIVE_LIMIT) {
      curtailed = true;
      break;
    }
    out.push_back(ValueAlternative{std::move(found), std::move(p.scenario)});
  }
  if (curtailed) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  return out;
}

std::vector<AlternativeCombination> combined_alternatives(const SemanticModel& m, std::span<const PathRead> reads) {
  std::vector<AlternativeCombination> out;
  std::vector<std::vector<ValueAlternative>> each;
  std::vector<std::string_view> ids;
  each.reserve(reads.size());
  for (const PathRead& read : reads) {
    each.push_back(value_alternatives(m, read.logical_id, read.path));
    // No alternatives means the resource is unknown or none of its alternatives can hold, and then
    // no combination exists either.
    if (each.back().empty()) return out;
    ids.push_back(read.logical_id);
  }
  // Extends the combinations one path at a time, keeping only those that can hold.
  std::vector<AlternativeCombination> partial{AlternativeCombination{}};
  for (std::size_t k = 0; k < each.size(); ++k) {
    std::vector<AlternativeCombination> next;
    for (const AlternativeCombination& c : partial) {
      for (const ValueAlternative& a : each[k]) {
        ConditionScenario joined = c.scenario;
        // Merging fails when the two sides set one condition differently. Two paths that both
        // split on A make four pairs, and the two that mix A=true with A=false go here without a
        // search.
        if (!joined.merge(a.scenario)) continue;
        // When either side is empty, joining brings no new clash between choices, so the search is
        // saved. The pass at the end still asks about every combination with all the resources.
        if (!(a.scenario.empty() || c.scenario.empty()) &&
            !scenario_reachable_for(m, joined, std::span<const std::string_view>(ids.data(), k + 1)))
          continue;
        // The limit applies to each round, so the next path never multiplies more than this many
        // combinations.
        if (next.size() >= VALUE_ALTERNATIVE_LIMIT) {
          m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
          break;
        }
        AlternativeCombination extended{c.values, std::move(joined)};
        extended.values.push_back(a.value);
        next.push_back(std::move(extended));
      }
    }
    partial = std::move(next);
  }
  // Paths of several resources: each combination must hold with all their Conditions, and
  // holds only where every resource it read exists, so its scenario gains their Conditions.
  for (AlternativeCombination& c : partial) {
    if (!scenario_reachable_for(m, c.scenario, ids)) continue;
    for (std::string_view id : ids) {
      const ResolvedResource* r = resource(m, id);
      // The check above has ruled out a scenario that holds this Condition false, so setting it
      // never overturns a choice.
      if (r != nullptr && r->condition && resource_condition_is_valid(m, id)) c.scenario.set(*r->condition, true);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<Json> known_value_json(const resolver::ResolvedValue& root) {
  // A recursive walk bounded by the depth the model's values never reach.
  const auto walk = [](const auto& self, const resolver::ResolvedValue& value, std::size_t depth) -> std::optional<Json> {
    if (depth > MAX_KNOWN_DEPTH) return std::nullopt;
    if (const auto* c = value.as<rv::Concrete>()) return c->value();
    if (const auto* l = value.as<rv::List>()) {
      Json out = Json::array();
      for (const auto& item : l->items) {
        auto known = self(self, *item, depth + 1);
        // One unknown part makes the whole value unknown, so a caller never gets JSON with a piece
        // missing.
        if (!known) return std::nullopt;
        out.push_back(std::move(*known));
      }
      return out;
    }
    if (const auto* map = value.as<rv::Map>()) {
      Json out = Json::object();
      for (const auto& entry : map->entries) {
        auto known = self(self, *entry.value, depth + 1);
        if (!known) return std::nullopt;
        out[entry.key] = std::move(*known);
      }
      return out;
    }
    return std::nullopt;
  };
  return walk(walk, root, 0);
}

}  // namespace formwork::template_model::model
