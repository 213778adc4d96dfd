#pragma once
// Evaluation of one generated rule on one resource.
//
// An expression is not parsed by a general parser: it is matched, by fixed prefixes,
// separators and suffixes compared byte for byte, against a closed set of shapes that read
// like calls on a variable `name` (the resource). The first shape recognised decides; an
// expression of no shape yields nothing. In recognition order:
//
//   true                                              fires
//   !has_property(name, "P")                          P is not set
//   has_property(name, "A") && !has_property(name, "B")
//   has_property(name, "A") && has_property(name, "B")
//   !has_property(name, "P1") && !has_property(name, "P2") ...   none is set
//   has_unknown_properties(name, ["A", "B"])          one finding per other property
//   scenario_check(name, "PATH", |val| CHECK)         per scenario value passing CHECK
//                                                     ("{}" in PATH: each list item)
//   scenario_enum_check(name, "PATH", [values])       per scenario value outside the list
//   scenario_pattern_check(name, "PATH", "regex")     per scenario text the regex misses
//   array_item_missing_key(name, "PATH", "KEY")       per list item object lacking KEY
//   array_item_dep_excluded(name, "PATH", "T", "D")   per item with T and D
//   array_item_dep_required(name, "PATH", "T", "D")   per item with T but not D
//   resolve_val_in(name, "PATH", [values]) / resolve_val_eq(name, "PATH", value),
//       optionally followed by ` && !has_property(name, "P")`
//   runtime_in_list(name, ["runtime", ...])           per scenario Runtime in the list
//
// Scenario-aware shapes skip condition scenarios that cannot hold and attach the scenario
// to their findings. Evaluation never fails; a rule id outside the catalogue makes the
// building of a finding an internal fault (InternalFault), as for any built-in finding.
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/generated_rules.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::cel_engine {

// Appends the findings of `rule` for the resource `logical_id` of type `resource_type`.
void evaluate_rule(std::vector<diagnostics::Diagnostic>& findings, const template_model::model::SemanticModel& model,
                   std::string_view logical_id, std::string_view resource_type, const RuleDescriptor& rule);

// One finding of `rule` about the resource: message, suggested fix and property path from
// the rule, located at the span of the rule's prop_path (or its nearest ancestor with one),
// with the scenario when it names at least one condition.
diagnostics::Diagnostic make_diag(const RuleDescriptor& rule, const template_model::model::SemanticModel& model,
                                  std::string_view logical_id, std::string_view resource_type,
                                  const template_model::resolved_value::ConditionScenario* scenario);

// True for an empty scenario; otherwise whether the condition model does not prove it
// impossible (an undecided search counts as satisfiable).
bool satisfiable(const template_model::model::SemanticModel& model,
                 const template_model::resolved_value::ConditionScenario& scenario);

}  // namespace formwork::cel_engine
