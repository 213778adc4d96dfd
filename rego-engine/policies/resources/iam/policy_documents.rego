package resources

import rego.v1

# Where the template's policy documents sit: per resource type, the path of its document, or of
# its list of inline policies, and the rules that read the documents of that type (E3510 the
# identity policies, W2512 those whose NotAction it looks for). Read here and, through
# data.resources, by the best-practice policies.
policy_document_locations := [
  {"type": "AWS::IAM::Policy", "document": "Properties.PolicyDocument", "rules": ["E3510", "W2512"]},
  {"type": "AWS::IAM::ManagedPolicy", "document": "Properties.PolicyDocument", "rules": ["E3510", "W2512"]},
  {"type": "AWS::IAM::UserPolicy", "document": "Properties.PolicyDocument", "rules": ["E3510"]},
  {"type": "AWS::IAM::RolePolicy", "document": "Properties.PolicyDocument", "rules": ["E3510"]},
  {"type": "AWS::IAM::GroupPolicy", "document": "Properties.PolicyDocument", "rules": ["E3510"]},
  {"type": "AWS::SQS::QueuePolicy", "document": "Properties.PolicyDocument", "rules": ["W2512"]},
  {"type": "AWS::SNS::TopicPolicy", "document": "Properties.PolicyDocument", "rules": ["W2512"]},
  {"type": "AWS::S3::BucketPolicy", "document": "Properties.PolicyDocument", "rules": ["W2512"]},
  {"type": "AWS::SSO::PermissionSet", "document": "Properties.InlinePolicy", "rules": ["E3510", "W2512"]},
  {"type": "AWS::IAM::Role", "inline_policies": "Properties.Policies", "rules": ["E3510", "W2512"]},
  {"type": "AWS::IAM::User", "inline_policies": "Properties.Policies", "rules": ["E3510", "W2512"]},
  {"type": "AWS::IAM::Group", "inline_policies": "Properties.Policies", "rules": ["E3510", "W2512"]},
]

# The policy documents of the template, each [rule, resource, path of the document] for a rule
# that reads it. Each row asks first for the resources of its type, so a template without them
# passes it over.
policy_documents contains [rule, id, location.document] if {
  some location in policy_document_locations
  some id in resources_of_type(location.type)
  some rule in location.rules
}

policy_documents contains [rule, id, path] if {
  some location in policy_document_locations
  some id in resources_of_type(location.type)
  some path in iam_inline_policy_document_paths(id, location.inline_policies)
  some rule in location.rules
}
