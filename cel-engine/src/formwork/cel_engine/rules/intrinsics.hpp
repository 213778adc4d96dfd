#pragma once
// Native rules on intrinsic functions: the targets of Ref, Fn::GetAtt and Fn::Sub variables,
// GetAtt attribute names, FindInMap mapping names, empty-delimiter joins, ImportValue of the
// stack name, GetAZs regions, unused Sub keys, pseudo parameters written as plain text and
// Secrets Manager references in properties that expect the secret's ARN.
//
// Each function reads the references and the observations the model recorded per resource.
// None considers condition scenarios, and none fails.
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::cel_engine::rules::intrinsics {

// Ref, Fn::Sub variable and Fn::GetAtt targets, GetAtt attributes, FindInMap mapping names and
// empty-delimiter Fn::Join in resources and outputs.
std::vector<diagnostics::Diagnostic> eval_intrinsics(const EvalContext& ctx);

// Fn::ImportValue built from a Ref to AWS::StackName (resources and outputs) and Fn::GetAZs
// with a literal that is no known region.
std::vector<diagnostics::Diagnostic> eval_intrinsic_params(const EvalContext& ctx);

// Keys of an Fn::Sub variable map that the template string never uses.
std::vector<diagnostics::Diagnostic> eval_unused_sub_keys(const EvalContext& ctx);

// Literal strings that spell a pseudo-parameter reference.
std::vector<diagnostics::Diagnostic> eval_raw_pseudo_params(const EvalContext& ctx);

// A Secrets Manager dynamic reference in a property that expects the secret's ARN.
std::vector<diagnostics::Diagnostic> eval_secretsmanager_arn(const EvalContext& ctx);

// Appends a finding for every object of `value` (at any depth, in document order) whose
// "Fn::GetAZs" member is a non-empty string naming no known region. Iterative: the depth of
// `value` costs heap, not stack.
void scan_value_for_intrinsics(std::vector<diagnostics::Diagnostic>& out,
                               const template_model::model::SemanticModel& model, std::string_view logical_id,
                               const Json& value);

}  // namespace formwork::cel_engine::rules::intrinsics
