package best_practices

import rego.v1

# The stateful types as a set: a hashed lookup per type instead of a scan of the list. Read from
# the data alone, so built once and kept across validations.
_stateful_types := {type | some type in data.stateful_resource_types}

# The template's stateful resources, found once per validation for both attributes: resources
# whose data a replacement or removal would delete. Buckets are left out: the service refuses to
# delete a bucket that still holds objects. Each resource's type is asked of the host and looked
# up in the set directly, which costs less than a function call with its memo.
_stateful_resources contains id if {
  some id, resource in input.resources
  type := effective_resource_type(resource.resourceType)
  type != "AWS::S3::Bucket"
  _stateful_types[type]
}

violation contains with_scenario(make_diag(
  "I3011", "INFO", id,
  "'DeletionPolicy' is a required property (The default action when replacing/removing a resource is to delete it. Set explicit values for stateful resource)"
), left_out.conditions) if {
  cfn_rule_active("I3011")
  some id in _stateful_resources
  # One finding per branch that leaves the policy out.
  some left_out in lifecycle_policy_presence(id, "DeletionPolicy")
  not left_out.present
}

violation contains with_scenario(make_diag(
  "I3011", "INFO", id,
  "'UpdateReplacePolicy' is a required property (The default action when replacing/removing a resource is to delete it. Set explicit values for stateful resource)"
), left_out.conditions) if {
  cfn_rule_active("I3011")
  some id in _stateful_resources
  # One finding per branch that leaves the policy out.
  some left_out in lifecycle_policy_presence(id, "UpdateReplacePolicy")
  not left_out.present
}
