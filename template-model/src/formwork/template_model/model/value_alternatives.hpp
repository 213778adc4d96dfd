#pragma once
// The one reader of values that conditions choose, for every check that reads a property
// value: the alternatives of the value at a path, each with the scenario it holds under.
//
// Each `Fn::If` on the way to the path (a whole-Properties one included) and around the value
// itself splits the alternatives: the value under each branch, never only the true side, and
// "absent" where a branch removes the key or item (AWS::NoValue) or lacks the key. Alternatives
// whose scenario cannot hold together with the resource's own Condition are dropped (asked of
// the model's memoised satisfiability service). Conditions nested inside the value found (an
// item of a list, a member of an object) are not enumerated: a check that looks inside asks
// about that inner path, so the work follows the paths a check reads.
//
// A check comparing values at several paths (of one resource or of several) asks for the
// combinations that can hold together: the product of each path's alternatives, keeping only
// those whose joined scenario can hold with every resource's Condition.
#include <cstddef>
#include <utility>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

// "Can this hold": the one question every check and finishing step asks of a scenario. Whether
// some deployment gives each condition the truth value the scenario sets, with `condition` (the
// Condition a resource or output is created under, when given) true as well: a scenario that
// sets it false cannot hold. Only a proof counts as "cannot": where the condition search gives
// no answer (Unknown: its work ran out, which it records as a budget the report names), the
// scenario counts as one that can hold, so a finding is never dropped on a question left open.
// An empty question, and a model without conditions, rule nothing out. Answers are memoised by
// the model.
bool scenario_can_hold(const SemanticModel& m, const resolved_value::ConditionScenario& scenario,
                       std::optional<std::string_view> condition = std::nullopt);

// How `for_each_branch` treats what it meets at the top of a value.
struct BranchWalk {
  // Skip a branch whose scenario cannot hold (asked of the model at each choice).
  bool prune_unsatisfiable = false;
  // An Enum (a parameter with allowed values) gives each of its variants in order, each with
  // the scenario its choice implies (a variant that scenario rules out is not taken);
  // otherwise it is a value like any other.
  bool enums = false;
  // Take the branches of the outermost Conditional only: a Conditional (or Enum) a branch holds
  // is visited as it is, for a reader that follows the nesting one Fn::If at a time.
  bool outermost_only = false;
};

// The values the Conditionals at the top of `value` choose, true branch first, each with `base`
// extended by the choices made on the way; a branch `base` already rules out is never taken.
// `visit(const ResolvedValuePtr&, ConditionScenario&&)` returns false to stop the walk; the call
// returns false when the walk was stopped. Every check that splits a value by its branches walks
// them here, so they all split alike.
template <class Visit>
bool for_each_branch(const SemanticModel& m, const ResolvedValuePtr& value,
                     const resolved_value::ConditionScenario& base, BranchWalk walk, Visit&& visit) {
  if (!value) return true;
  struct Step {
    ResolvedValuePtr value;
    resolved_value::ConditionScenario scenario;
    bool chosen;  // a branch taken by an outermost-only walk: visited as it is
  };
  std::vector<Step> work;
  work.push_back(Step{value, base, false});
  while (!work.empty()) {
    auto [v, scenario, chosen] = std::move(work.back());
    work.pop_back();
    if (const auto* c = chosen ? nullptr : v->template as<resolver::Conditional>()) {
      const std::optional<bool> fixed = scenario.get(c->condition);
      // The false side is pushed first so that the true side is taken first.
      for (const bool side : {false, true}) {
        if (fixed && *fixed != side) continue;
        auto next = fixed ? scenario : scenario.with(c->condition, side);
        if (walk.prune_unsatisfiable && !fixed && !scenario_can_hold(m, next)) continue;
        work.push_back(Step{side ? c->if_true : c->if_false, std::move(next), walk.outermost_only});
      }
      continue;
    }
    if (walk.enums && !chosen) {
      if (const auto* e = v->template as<resolver::Enum>()) {
        // Each variant holds where its choice can: with what it implies of the conditions.
        for (std::size_t i = e->variants.size(); i-- > 0;) {
          auto next = scenario;
          if (!next.merge(e->implied_by(i))) continue;
          if (walk.prune_unsatisfiable && next.size() != scenario.size() && !scenario_can_hold(m, next)) continue;
          work.push_back(Step{e->variants[i], std::move(next), false});
        }
        continue;
      }
    }
    if (!visit(v, std::move(scenario))) return false;
  }
  return true;
}

// The scenarios that can hold under which the Conditionals at the top of `value` choose
// AWS::NoValue, true branch first; none when no Conditional stands at its top.
std::vector<resolved_value::ConditionScenario> removed_value_scenarios(const SemanticModel& m,
                                                                       const ResolvedValuePtr& value);

// The empty-delimiter Fn::Join of resource `logical_id` (of the outputs, for the empty id) that
// are simple only under some choices of the Fn::If among their items: each join's path with the
// scenario of one such choice, for the choices that can hold, in the order they were found.
std::vector<std::pair<std::string, resolved_value::ConditionScenario>> chosen_empty_join_scenarios(
    const SemanticModel& m, std::string_view logical_id);

// One alternative of the value at a path. `value` is null where the path holds nothing.
struct ValueAlternative {
  ResolvedValuePtr value;
  resolved_value::ConditionScenario scenario;

  bool present() const noexcept { return value != nullptr; }
};

// At most this many alternatives per path and per combination of paths; beyond it the
// enumeration stops and the per-value budget is recorded as exhausted.
// The resolver stops the branch choices of a joined or substituted text at the same number.
inline constexpr std::size_t VALUE_ALTERNATIVE_LIMIT = resolver::MAX_BRANCH_CHOICES;

// The reachable alternatives of the value at (logical_id, path), in branch order (true side
// first). Empty for an unknown resource; a path the resource never sets gives one absent
// alternative with the empty scenario. The path may start with "Properties."; list indexes
// are decimal segments.
std::vector<ValueAlternative> value_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                 std::string_view path);

// One path a combination reads.
struct PathRead {
  std::string_view logical_id;
  std::string_view path;
};
// The values of the paths in one combination (in the order asked; null where absent) and the
// joined scenario.
struct AlternativeCombination {
  std::vector<ResolvedValuePtr> values;
  resolved_value::ConditionScenario scenario;
};
// The combinations of the paths' alternatives that can hold together.
std::vector<AlternativeCombination> combined_alternatives(const SemanticModel& m, std::span<const PathRead> reads);

// Whether the scenario can hold together with the Condition of each named resource (a
// resource it does not know adds nothing); "can this hold" as `scenario_can_hold` asks it.
bool scenario_reachable_for(const SemanticModel& m, const resolved_value::ConditionScenario& scenario,
                            std::span<const std::string_view> logical_ids);
bool scenario_reachable_for(const SemanticModel& m, const resolved_value::ConditionScenario& scenario,
                            std::string_view logical_id);

// The value as JSON when every part of it is known before deployment (a Concrete value, or a
// List or Map of such); none for references, deployment-only values, enumerations and
// conditions.
std::optional<Json> known_value_json(const resolver::ResolvedValue& value);

// Removes the leading "Properties." of a property path.
std::string_view without_properties_prefix(std::string_view path);

}  // namespace formwork::template_model::model
