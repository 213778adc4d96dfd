#pragma once
// Checks of the functions and forms that belong to the AWS::LanguageExtensions transform:
// Fn::Length and Fn::ToJsonString used without the transform (F1030, F1031), and a
// CreationPolicy written as Fn::If whose reachable branches must each be an object (F1101).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::conditions {
class ConditionModel;
}

namespace formwork::template_model::language_extensions {

// Checks one intrinsic node and descends into its arguments. A function is reported only
// while its flag is on; an outer function's defect precedes those found inside it.
void visit_value(const Arena& arena, NodeId id, const IntrinsicFn& fn, bool report_length,
                 bool report_to_json_string, std::vector<ParseDefect>& defects);

// Descends one argument node: lists and mappings pass the flags on unchanged, intrinsic
// nodes go to `visit_value`, scalars and ids outside the arena end the walk.
void visit_child(const Arena& arena, NodeId id, bool report_length, bool report_to_json_string,
                 std::vector<ParseDefect>& defects);

// "<function> requires the AWS::LanguageExtensions transform, ..." at the node's span and path.
ParseDefect make_transform_required(const Arena& arena, NodeId id, std::string_view function_name,
                                    std::string_view rule_id);

// Checks both branches of a CreationPolicy Fn::If reached under `scenario`; with a condition
// name each branch is checked with (name, true) or (name, false) added to it.
void validate_creation_policy_if(const Arena& arena, const conditions::ConditionModel& conditions,
                                 const std::string* condition_name, NodeId if_true, NodeId if_false,
                                 const resolved_value::ConditionScenario& scenario,
                                 std::vector<ParseDefect>& defects);

// Checks one branch: unreachable under the scenario (Unsatisfiable, or a condition set both
// ways by the branches around it) reports nothing; an object passes; a nested Fn::If is
// checked branch by branch; anything else is F1101.
void validate_creation_policy_branch(const Arena& arena, const conditions::ConditionModel& conditions,
                                     NodeId branch, const resolved_value::ConditionScenario& scenario,
                                     std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::language_extensions
