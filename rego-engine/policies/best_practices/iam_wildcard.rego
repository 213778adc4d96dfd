package best_practices

import rego.v1

_not_action_document_types := [
  "AWS::IAM::Policy", "AWS::IAM::ManagedPolicy", "AWS::SQS::QueuePolicy",
  "AWS::SNS::TopicPolicy", "AWS::S3::BucketPolicy"
]

# Every policy document of the template, as a resource and the path of the document in it.
_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some type in _not_action_document_types
  some id in resources_of_type(type)
}

_policy_documents contains [id, path] if {
  some type in ["AWS::IAM::Role", "AWS::IAM::User", "AWS::IAM::Group"]
  some id in resources_of_type(type)
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_policy_documents contains [id, "Properties.InlinePolicy"] if {
  some id in resources_of_type("AWS::SSO::PermissionSet")
}

violation contains make_diag(
  "W2512", "WARN", id,
  "IAM policy uses NotAction which grants all actions except those listed - consider using Action instead"
) if {
  cfn_rule_active("W2512")
  some [id, path] in _policy_documents
  iam_policy_has_allow_not_action(id, path)
}
