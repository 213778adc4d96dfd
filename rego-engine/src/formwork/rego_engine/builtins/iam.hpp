#pragma once
// The identity-policy analysis for policies: problems of one document, the inline document
// paths of a role, user or group, and Allow with NotAction.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// iam_identity_policy_findings(logical_id, document_path):
// [{"effective_path", "source_path", "message"}]; the empty list without a context.
NativeResult iam_identity_policy_findings(const ModelCall<2>& call);
// iam_inline_policy_document_paths(logical_id, policies_path): the paths of the inline
// documents; the empty list without a context.
NativeResult iam_inline_policy_document_paths(const ModelCall<2>& call);
// iam_policy_has_allow_not_action(logical_id, document_path); false without a context.
NativeResult iam_policy_has_allow_not_action(const ModelCall<2>& call);
// iam_policy_allow_not_action_scenarios(logical_id, document_path): the scenarios
// ({name: truth, ...}) under which the document allows NotAction; the empty list without a
// context.
NativeResult iam_policy_allow_not_action_scenarios(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
