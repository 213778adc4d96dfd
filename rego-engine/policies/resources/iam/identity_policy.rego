package resources

import rego.v1

# Every identity-policy document of the template: its holder and its path. One definition per
# type, each asking first for the resources of its type: a template without them passes it over.
_iam_identity_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::Policy")
}

_iam_identity_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::ManagedPolicy")
}

_iam_identity_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::UserPolicy")
}

_iam_identity_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::RolePolicy")
}

_iam_identity_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::GroupPolicy")
}

_iam_identity_documents contains [id, "Properties.InlinePolicy"] if {
  some id in resources_of_type("AWS::SSO::PermissionSet")
}

_iam_identity_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::Role")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_iam_identity_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::User")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_iam_identity_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::Group")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

violation contains with_scenario(
  make_diag_at_source("E3510", "ERROR", id, finding.effective_path, finding.source_path, finding.message),
  finding.conditions
) if {
  cfn_rule_active("E3510")
  some [id, path] in _iam_identity_documents
  some finding in iam_identity_policy_findings(id, path)
}
