#pragma once
// Subnet route-table associations: a subnet takes exactly one route table, so two
// associations naming the same subnet under conditions that can hold at once clash. Subnets
// are compared by the identity text of their resolved values, an Fn::If choice per branch
// together with the conditions that select it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/analyses/pair_search_limits.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::route_table {

// One usable value of one association's SubnetId.
struct SubnetValue {
  std::optional<std::string> association_condition;  // the association's Condition
  // The Fn::If choices leading to the value, outermost first, joined by ",": the condition
  // name for a true branch, "!" and the name for a false branch. None outside any Fn::If.
  std::optional<std::string> context;
  std::string identity;
  friend bool operator==(const SubnetValue&, const SubnetValue&) = default;
};

struct AssociationFinding {
  std::string resource_id;
  std::string message;  // "SubnetId in <id> is also associated with <ids>"
  // The conditions the clash needs beyond the association's own Condition: the branches that
  // choose both values, and the Condition of each association it names.
  resolved_value::ConditionScenario scenario;
  friend bool operator==(const AssociationFinding&, const AssociationFinding&) = default;
};

// The associations whose SubnetId is also associated elsewhere in a scenario the condition
// search proves possible: by association in source order, then by value, one finding per
// scenario under which it clashes (naming the associations it clashes with under it). Each
// association named in a message counts against `limits.max_listed`. Never fails.
std::vector<AssociationFinding> duplicate_subnet_associations(const model::SemanticModel& m,
                                                              const analyses::PairSearchLimits& limits = {});

// Adds the usable values of `value` (found at `path` of the association) to `out`, walking
// both branches of every Fn::If; an entry equal in all fields is added once.
void collect_subnet_values(const model::SemanticModel& m, std::string_view association_id,
                           const resolver::ResolvedValuePtr& value, const std::optional<std::string>& condition,
                           const std::optional<std::string>& context, const std::string& path,
                           std::vector<SubnetValue>& out);

// The context with one more choice: the name when `value` holds, "!" and the name otherwise.
std::string append_condition(const std::optional<std::string>& context, std::string_view condition, bool value);

// (Condition, true) when a Condition is given, and one assumption per choice of the context;
// none when they set a condition of the model both ways (they never hold together).
std::optional<resolved_value::ConditionScenario> build_assumptions(const conditions::ConditionModel& conditions,
                                                                   const std::optional<std::string>& condition,
                                                                   const std::optional<std::string>& context);

}  // namespace formwork::template_model::route_table
