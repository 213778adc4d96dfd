package resources

import rego.v1

_iam_identity_policy_types := {
  "AWS::IAM::Policy": "Properties.PolicyDocument",
  "AWS::IAM::ManagedPolicy": "Properties.PolicyDocument",
  "AWS::IAM::UserPolicy": "Properties.PolicyDocument",
  "AWS::IAM::RolePolicy": "Properties.PolicyDocument",
  "AWS::IAM::GroupPolicy": "Properties.PolicyDocument",
  "AWS::SSO::PermissionSet": "Properties.InlinePolicy",
}

# Every identity-policy document of the template: its holder and its path.
_iam_identity_documents contains [id, path] if {
  some type, path in _iam_identity_policy_types
  some id in resources_of_type(type)
}

_iam_identity_documents contains [id, path] if {
  some type in ["AWS::IAM::Role", "AWS::IAM::User", "AWS::IAM::Group"]
  some id in resources_of_type(type)
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

violation contains make_diag_at_source(
  "E3510", "ERROR", id, finding.effective_path, finding.source_path, finding.message
) if {
  cfn_rule_active("E3510")
  some [id, path] in _iam_identity_documents
  some finding in iam_identity_policy_findings(id, path)
}
