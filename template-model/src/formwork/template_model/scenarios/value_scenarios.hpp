#pragma once
// Enumeration of a resolved value per condition scenario: every Conditional and Enum
// choice taken, each alternative paired with the scenario under which it holds.
// Alternatives share the subtrees of the enumerated value; nothing is deep-copied.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolved_value {

using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

// One alternative of an enumerated value and the scenario under which it holds.
struct ValueScenario {
  ResolvedValuePtr value;
  ConditionScenario scenario;
};

// Bounds that keep wide or contradictory values from exhausting memory or time:
// the combinations one list or map step keeps hold at most SCENARIO_PRODUCT_CELLS
// item slots in all (the step's limit shrinks to cells / members for wide values),
// and one call does at most SCENARIO_WORK_UNITS units of work (a value visited, a
// combination tried, a scenario pair compared). Reaching either counts as reaching
// the maximum: alternatives are left out and the curtailed flag is set. The cell
// bound leaves every value of up to 32 members exact up to the per-value scenario
// limit of 262,144 (and up to 128 members at 65,536 combinations).
inline constexpr std::size_t SCENARIO_PRODUCT_CELLS = std::size_t{1} << 23;
inline constexpr std::size_t SCENARIO_WORK_UNITS = std::size_t{1} << 27;

// Appends the alternatives of `value` under `base` to `out`, never beyond `max`
// entries in `out`. Answers true when an alternative was left out because the
// maximum was reached. Entries already in `out` are kept and count against `max`.
bool collect_scenarios(const ResolvedValuePtr& value, const ConditionScenario& base,
                       std::size_t max, std::vector<ValueScenario>& out);

// Appends (value, scenario) when `out` holds fewer than `max` entries and answers
// false; otherwise appends nothing and answers true.
bool push_scenario(const ResolvedValuePtr& value, const ConditionScenario& scenario,
                   std::size_t max, std::vector<ValueScenario>& out);

// Whether enumeration can split the value: a Conditional or Enum anywhere within its
// List items and Map entry values.
bool contains_scenario_branching(const ResolvedValue& value);

}  // namespace formwork::template_model::resolved_value
