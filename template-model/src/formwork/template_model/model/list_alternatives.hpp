#pragma once
// Lists whose items conditions choose, read item by item: the positions a list property has in
// any of its alternatives, and the count of its items per scenario, folded one item at a time.
//
// A check of one item reads that item's paths through `value_alternatives`, at the item's
// authored position; a check of the whole list (how many items it holds, whether every item
// has some setting) asks for the tallies, which carry each scenario under which the counts
// hold. The fold keeps one state per (scenario, counts), the scenarios of equal counts joined
// after each item into the one canonical form every finding's scenarios take, so items that
// every branch leaves alike cost no more than items without conditions.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

// The number of item positions of the list at the path: the longest of its alternatives that
// are lists (0 when none is).
std::size_t list_positions(const SemanticModel& m, std::string_view logical_id, std::string_view path);

// One scenario of a list fold: `items` counts the items present (at most the cap), `others` those
// of them the classifier marks (at most the cap); `values` holds the values of the extra paths
// read with the list (null where absent), in the order asked.
struct ListTally {
  resolved_value::ConditionScenario scenario;
  std::size_t items = 0;
  std::size_t others = 0;
  std::vector<ResolvedValuePtr> values;
};

// Whether an item counts as an "other": asked with the value of the item's member (null when
// the member is absent; the item itself when no member is named).
using ItemClassifier = std::function<bool(const ResolvedValuePtr& member)>;

// The tallies of the list at the path, one per reachable scenario under which the value there
// is a list, read together with the extra paths of the same resource. Counts stop at `cap`.
std::vector<ListTally> list_tallies(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                                    std::string_view member, const ItemClassifier& is_other, std::size_t cap,
                                    std::span<const std::string_view> extra_paths = {});

// The authored path of the value that the scenario chooses at the path: "Properties." and the
// path's segments with ".Fn::If.1" (true side) or ".Fn::If.2" inserted after each segment where
// an Fn::If chooses by a condition the scenario sets; the plain path where it sets none.
std::string branch_path(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                        const resolved_value::ConditionScenario& scenario);

}  // namespace formwork::template_model::model
