package best_practices

import rego.v1

# Every policy document of the template, as a resource and the path of the document in it. One
# definition per type, each asking first for the resources of its type: a template without them
# passes it over.
_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::Policy")
}

_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::IAM::ManagedPolicy")
}

_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::SQS::QueuePolicy")
}

_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::SNS::TopicPolicy")
}

_policy_documents contains [id, "Properties.PolicyDocument"] if {
  some id in resources_of_type("AWS::S3::BucketPolicy")
}

_policy_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::Role")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_policy_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::User")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_policy_documents contains [id, path] if {
  some id in resources_of_type("AWS::IAM::Group")
  some path in iam_inline_policy_document_paths(id, "Properties.Policies")
}

_policy_documents contains [id, "Properties.InlinePolicy"] if {
  some id in resources_of_type("AWS::SSO::PermissionSet")
}

# One finding per scenario under which some document of the resource allows NotAction.
violation contains with_scenario(
  make_diag(
    "W2512", "WARN", id,
    "IAM policy uses NotAction which grants all actions except those listed - consider using Action instead"
  ),
  conditions
) if {
  cfn_rule_active("W2512")
  some [id, path] in _policy_documents
  some conditions in iam_policy_allow_not_action_scenarios(id, path)
}
