// Lists read item by item: the positions of a list property and the fold of its items' counts.
#include "formwork/template_model/model/list_alternatives.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::template_model::model {
namespace {

namespace rv = resolver;
using resolved_value::ConditionScenario;

// The item count of a list value; none for any other value.
std::optional<std::size_t> list_length(const ResolvedValuePtr& value) {
  // Null means the value is absent in that alternative, which differs from an empty list: the
  // first gives no length, the second gives 0.
  if (value == nullptr) return std::nullopt;
  if (const auto* list = value->as<rv::List>()) return list->items.size();
  if (const auto* c = value->as<rv::Concrete>(); c != nullptr && c->value().is_array()) return c->value().size();
  return std::nullopt;
}

// The extra values take part too, so states with the same counts but different extra values stay
// apart, each with its own scenarios.
bool same_counts(const ListTally& a, const ListTally& b) {
  return a.items == b.items && a.others == b.others && a.values == b.values;
}

// Tallies of equal counts become one per scenario of the one join of theirs: the canonical
// form, splitting on the conditions in declaration order, so the states a fold carries depend
// only on the templates each count holds in, never on the order the items came in.
void join_equal_tallies(const SemanticModel& m, std::vector<ListTally>& states) {
  if (states.size() < 2) return;
  // Without a condition model the rank stays an empty function, and the join gets no declaration
  // order to go by.
  resolved_value::ConditionRank rank;
  if (m.condition_model_storage) {
    const auto* conditions = &m.condition_model().conditions();
    rank = [conditions](std::string_view name) { return conditions->index_of(name); };
  }
  // Each group of equal counts, in the order its first state came.
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto& g) { return same_counts(states[g.front()], states[i]); });
    if (group == groups.end()) {
      groups.push_back({i});
    } else {
      group->push_back(i);
    }
  }
  std::vector<ListTally> joined;
  for (const auto& group : groups) {
    // The scenarios are copied, because `counts` below still refers into `states`, which is
    // replaced only after the last group.
    std::vector<ConditionScenario> held;
    held.reserve(group.size());
    for (const std::size_t i : group) held.push_back(states[i].scenario);
    const ListTally& counts = states[group.front()];
    for (ConditionScenario& scenario : resolved_value::join_scenarios(held, rank).scenarios)
      joined.push_back(ListTally{std::move(scenario), counts.items, counts.others, counts.values});
  }
  states = std::move(joined);
}

}  // namespace

std::size_t list_positions(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  std::size_t out = 0;
  // An alternative that is no list counts as 0, so alternatives of 2 items, 5 items and a plain
  // string give 5.
  for (const ValueAlternative& a : value_alternatives(m, logical_id, path)) out = std::max(out, list_length(a.value).value_or(0));
  return out;
}

std::vector<ListTally> list_tallies(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                                    std::string_view member, const ItemClassifier& is_other, std::size_t cap,
                                    std::span<const std::string_view> extra_paths) {
  // The list itself is read first and the extra paths after it; the code below relies on this when
  // it takes `values[0]` as the list and the rest as extras.
  std::vector<PathRead> reads{PathRead{logical_id, path}};
  for (std::string_view extra : extra_paths) reads.push_back(PathRead{logical_id, extra});
  std::vector<ListTally> states;
  std::size_t positions = 0;
  for (AlternativeCombination& c : combined_alternatives(m, reads)) {
    const auto length = list_length(c.values[0]);
    // A combination in which the value is no list is dropped here, so its scenario appears in no
    // tally. An empty list stays, with counts of 0.
    if (!length) continue;
    positions = std::max(positions, *length);
    states.push_back(
        ListTally{std::move(c.scenario), 0, 0, std::vector<ResolvedValuePtr>(c.values.begin() + 1, c.values.end())});
  }
  join_equal_tallies(m, states);
  const std::array<std::string_view, 1> ids{logical_id};
  // The fold runs to the longest alternative. A shorter list has no value at the later positions,
  // which leaves its counts as they are.
  for (std::size_t i = 0; i < positions && !states.empty(); ++i) {
    const std::string item_path = std::string(path) + "." + std::to_string(i);
    const std::string member_path = member.empty() ? item_path : item_path + "." + std::string(member);
    const std::array<PathRead, 2> item_reads{{{logical_id, item_path}, {logical_id, member_path}}};
    const auto alternatives = combined_alternatives(m, item_reads);
    std::vector<ListTally> next;
    bool curtailed = false;
    for (const ListTally& s : states) {
      for (const AlternativeCombination& a : alternatives) {
        // Scenarios that set one condition both ways do not merge, which drops pairs such as a
        // list from the true side with an item from the false side.
        ConditionScenario joined = s.scenario;
        if (!joined.merge(a.scenario)) continue;
        // When either side is empty the joined scenario is just the other one, so no new mix of
        // conditions arises and the costlier question is skipped.
        if (!s.scenario.empty() && !a.scenario.empty() && !scenario_reachable_for(m, joined, ids)) continue;
        // The break leaves the inner loop only; a later state stops here again at its first pair
        // that gets this far, because `next` stays full.
        if (next.size() >= VALUE_ALTERNATIVE_LIMIT) {
          curtailed = true;
          break;
        }
        const bool present = a.values[0] != nullptr;
        const bool other = present && is_other(a.values[1]);
        // Capped at each step, not at the end: with a cap of 1, lists of two and of three items
        // both stand at 1, so their states can be joined and the number of states stays small.
        next.push_back(ListTally{std::move(joined), std::min(cap, s.items + (present ? 1 : 0)),
                                 std::min(cap, s.others + (other ? 1 : 0)), s.values});
      }
    }
    // Recorded once per item position however many pairs were left out, so that the loss shows in
    // the budget.
    if (curtailed) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
    join_equal_tallies(m, next);
    states = std::move(next);
  }
  return states;
}

std::string branch_path(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                        const ConditionScenario& scenario) {
  // With the path `Tags.0` and a scenario that sets the condition of an Fn::If at `Tags` to true,
  // the walk gives `Properties.Tags`, then `.Fn::If.1`, then `.0`.
  const std::string_view rest = without_properties_prefix(path);
  std::string out = "Properties";
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return out.append(".").append(rest);
  // A whole-Properties Fn::If holds every path; otherwise the walk starts at the top-level property.
  ResolvedValuePtr value;
  std::size_t at = 0;
  // `resolve_resource` keeps a whole-Properties Fn::If under this single key when it cannot be
  // split into properties.
  if (const ResolvedValuePtr* whole = r->properties.find("Fn::If"); whole != nullptr && r->properties.size() == 1)
    value = *whole;
  const auto next_segment = [&rest, &at]() {
    const std::size_t dot = rest.find('.', at);
    const std::string_view segment = rest.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // The last segment sets `at` to the full length, which is what the loop below tests to know
    // that the path is used up.
    at = dot == std::string_view::npos ? rest.size() : dot + 1;
    return segment;
  };
  if (value == nullptr) {
    const std::string_view head = next_segment();
    out.append(".").append(head);
    if (const ResolvedValuePtr* top = r->properties.find(head)) value = *top;
  }
  while (value != nullptr) {
    // A loop and not a single test, because a branch may itself be another Fn::If, and each level
    // adds its own step before the next segment.
    while (const auto* c = value->as<rv::Conditional>()) {
      const auto truth = scenario.get(c->condition);
      // The scenario is silent on this condition, so neither side can be named and the remaining
      // segments are added as they were asked.
      if (!truth) return out.append(at < rest.size() ? "." : "").append(rest.substr(at));
      out.append(*truth ? ".Fn::If.1" : ".Fn::If.2");
      value = *truth ? c->if_true : c->if_false;
    }
    if (at >= rest.size()) break;
    const std::string_view segment = next_segment();
    out.append(".").append(segment);
    ResolvedValuePtr child;
    if (const auto* map = value->as<rv::Map>()) {
      for (const auto& entry : map->entries)
        if (entry.key == segment) child = entry.value;
    } else if (const auto* list = value->as<rv::List>()) {
      // A segment that is no index, or one past the end, leaves the child null; that ends the
      // walk, and the rest of the path is added unchanged below.
      const auto index = resolved_value::parse_path_index(segment);
      if (index && *index < list->items.size()) child = list->items[static_cast<std::size_t>(*index)];
    }
    value = std::move(child);
  }
  if (at < rest.size()) out.append(".").append(rest.substr(at));
  return out;
}

}  // namespace formwork::template_model::model
