package resources

import rego.v1

# The resource-based policy documents of the rule table, as a type and a dotted path.
_iam_resource_policy_checks contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.resource_policy_paths
  parts := split(entry, "/")
  count(parts) > 2
  parts[0] == "Resources"
}

violation contains with_scenario(
  make_diag_full(
    "E3512", "ERROR", id, path,
    "Resource-based policy must have a Statement property",
    "Add a Statement array to the policy document", ""
  ),
  conditions
) if {
  cfn_rule_active("E3512")
  some type in _template_types
  some path in _iam_resource_policy_paths[type]
  some id in resources_of_type(type)
  some conditions in _object_without_members(id, path, ["Statement"])
}

_iam_policy_version_paths := {
  "AWS::S3::BucketPolicy": "Properties.PolicyDocument.Version",
  "AWS::SNS::TopicPolicy": "Properties.PolicyDocument.Version",
  "AWS::SQS::QueuePolicy": "Properties.PolicyDocument.Version",
  "AWS::KMS::Key": "Properties.KeyPolicy.Version",
  "AWS::IAM::Role": "Properties.AssumeRolePolicyDocument.Version",
  "AWS::IAM::Policy": "Properties.PolicyDocument.Version",
  "AWS::IAM::ManagedPolicy": "Properties.PolicyDocument.Version",
}

# One finding per alternative that names the old version, holding under its scenario.
violation contains with_scenario(
  make_diag_full(
    "W2511", "WARN", id, path,
    "IAM Policy Version should be updated to '2012-10-17'",
    "Update the policy document Version to '2012-10-17'", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("W2511")
  some type in _template_types
  path := _iam_policy_version_paths[type]
  some id in resources_of_type(type)
  some alternative in value_alternatives(id, path)
  alternative.value == "2008-10-17"
}

# The table's paths by type. Read from the data alone, so worked out once and kept across
# validations.
_iam_resource_policy_paths[type] := {pair[1] | some pair in _iam_resource_policy_checks; pair[0] == type} if {
  some [type, _] in _iam_resource_policy_checks
}
