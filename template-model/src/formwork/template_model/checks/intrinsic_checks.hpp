#pragma once
// Model-level checks of where intrinsic functions appear and what they take as arguments:
// condition functions nested where they are not allowed (E9101), the region of Fn::GetAZs
// (E1015, E1017), the intrinsic functions each function accepts as an argument (E1011,
// E1017, E1018, E1019, E1021, E1022, E1024), the arguments of Fn::ToJsonString and
// Fn::Length (E1031, E1030), the functions and forms that need the AWS::LanguageExtensions
// transform (F1032, F1030, F1031, F1101) and the top-level form of a CreationPolicy (F1101).
//
// Every walk visits the whole arena in ascending node-id order, nodes that no section
// reaches any more included, and reports at the node's span and template path.
#include <string>
#include <utility>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::conditions {
class ConditionModel;
}

namespace formwork::template_model::checks {

// The node of one lifecycle attribute (DeletionPolicy, UpdatePolicy, CreationPolicy, ...).
struct LifecycleAttributeNode {
  std::string logical_id;
  std::string attribute;
  NodeId node = NO_NODE;
};

// What the checks read of the model being built.
struct IntrinsicCheckInputs {
  const Arena& arena;
  const std::vector<std::string>& transforms;
  const conditions::ConditionModel& conditions;
  // (logical id, condition name) of every resource that has a Condition.
  const std::vector<std::pair<std::string, std::string>>& resource_conditions;
  const std::vector<LifecycleAttributeNode>& lifecycle_attribute_nodes;
};

// True when the transform list holds "AWS::LanguageExtensions" exactly.
bool declares_language_extensions(const std::vector<std::string>& transforms);

// E9101: a condition function nested inside Fn::And, Fn::Or or Fn::Not where it is not allowed.
void check_condition_nesting(const Arena& arena, std::vector<ParseDefect>& defects);

// E1015/E1017 for the region of Fn::GetAZs, then the argument table, in one walk.
void check_regions_and_argument_kinds(const Arena& arena, bool language_extensions,
                                      std::vector<ParseDefect>& defects);

// E1031/E1030: the arguments of Fn::ToJsonString and Fn::Length (run with the transform).
void check_json_string_and_length_arguments(const Arena& arena, std::vector<ParseDefect>& defects);

// F1032, then F1030/F1031, then the F1101 of a Fn::FindInMap default value (run without the
// transform).
void check_transform_required(const Arena& arena, std::vector<ParseDefect>& defects);

// F1101: the top-level form of every CreationPolicy whose resource can exist.
void check_creation_policies(const IntrinsicCheckInputs& in, std::vector<ParseDefect>& defects);

// All of the above in their fixed order; each step's findings follow the previous step's.
void run_intrinsic_checks(const IntrinsicCheckInputs& in, std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::checks
