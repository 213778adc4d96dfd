package best_practices

import rego.v1

# Stateful resources whose data a replacement or removal would delete. Buckets are left out:
# the service refuses to delete a bucket that still holds objects. Answered once per type as
# written rather than once per resource.
_stateful_type(written) if {
  type := effective_resource_type(written)
  type != "AWS::S3::Bucket"
  type in _stateful_types
}

# The stateful types as a set: a hashed lookup per type instead of a scan of the list. Read from
# the data alone, so built once and kept across validations.
_stateful_types := {type | some type in data.stateful_resource_types}

# The template's stateful resources, found once per validation for both attributes.
_stateful_resources contains id if {
  some id, resource in input.resources
  _stateful_type(resource.resourceType)
}

violation contains make_diag(
  "I3011", "INFO", id,
  "'DeletionPolicy' is a required property (The default action when replacing/removing a resource is to delete it. Set explicit values for stateful resource)"
) if {
  cfn_rule_active("I3011")
  some id in _stateful_resources
  lifecycle_attribute_status(id, "DeletionPolicy").mayBePresent != true
}

violation contains make_diag(
  "I3011", "INFO", id,
  "'UpdateReplacePolicy' is a required property (The default action when replacing/removing a resource is to delete it. Set explicit values for stateful resource)"
) if {
  cfn_rule_active("I3011")
  some id in _stateful_resources
  lifecycle_attribute_status(id, "UpdateReplacePolicy").mayBePresent != true
}
