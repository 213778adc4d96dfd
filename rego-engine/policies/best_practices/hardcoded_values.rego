package best_practices

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "W9010", "WARN", id, "Properties.ImageId",
    "Hardcoded AMI ID - use a parameter or mapping for portability"
  ),
  image.conditions
) if {
  cfn_rule_active("W9010")
  some id in resources_of_type("AWS::EC2::Instance")
  # An image taken from a parameter is the common case: asked before the alternatives are read.
  not is_from_parameter(id, "Properties.ImageId")
  some image in value_alternatives(id, "Properties.ImageId")
  is_string(image.value)
  regex.match(`^ami-([0-9a-f]{8}|[0-9a-f]{17})$`, image.value)
  # The same for the branch of an Fn::If that the alternative takes.
  branch := scenario_source_path(id, "Properties.ImageId", image.conditions)
  not is_from_intrinsic(id, branch)
  not is_from_parameter(id, branch)
}

violation contains make_diag(
  "W9013", "WARN", id,
  "Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter"
) if {
  cfn_rule_active("W9013")
  some id, resource in input.resources
  some name, value in resource.properties
  is_string(value)
  _literal_with_account(value)
  not is_from_intrinsic(id, sprintf("Properties.%s", [name]))
}

# A property chosen by Fn::If: each branch is read as if it were written directly.
violation contains with_scenario(
  make_diag("W9013", "WARN", id, "Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter"),
  conditions
) if {
  cfn_rule_active("W9013")
  some id, resource in input.resources
  some name, value in resource.properties
  is_object(value)
  object.get(value, "__conditional", null) != null
  some conditions in _account_literal_branches(id, sprintf("Properties.%s", [name]))
}

# The whole Properties chosen by Fn::If: each property a branch writes, read in each branch.
violation contains with_scenario(
  make_diag("W9013", "WARN", id, "Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter"),
  conditions
) if {
  cfn_rule_active("W9013")
  some id, resource in input.resources
  resource.properties["Fn::If"]
  some name in chosen_property_names(id)
  some conditions in _account_literal_branches(id, sprintf("Properties.%s", [name]))
}

# The scenarios of the branches of the value at the path that are a literal with an account ID.
_account_literal_branches(id, path) := {alternative.conditions |
  some alternative in value_alternatives(id, path)
  is_string(alternative.value)
  _literal_with_account(alternative.value)
  not is_from_intrinsic(id, scenario_source_path(id, path, alternative.conditions))
}

_literal_with_account(value) if {
  contains(value, "arn:")
  regex.match(`arn:[^:]*:[^:]*:[^:]*:\d{12}:`, value)
}

violation contains make_diag_at(
  "I3042", "INFO", id, path,
  sprintf("ARN in Resource %s contains hardcoded Partition in ARN or incorrectly placed Pseudo Parameters", [id])
) if {
  cfn_rule_active("I3042")
  some id, resource in input.resources
  some path in resource.hardcodedPartitionArns
  # Asked only once a resource has such an ARN, and once per validation.
  not _sam_transform
}

# The one policy of a pair that is set.
_set_policy(deletion, update) := deletion if deletion.present

_set_policy(deletion, update) := update if update.present

# No replacement policy applies to a resource CloudFormation never replaces: a nested stack is
# updated in place, and a type whose schema has no create-only property has no change that
# requires replacement.
_never_replaced(resource) if effective_resource_type(resource.resourceType) == "AWS::CloudFormation::Stack"

_never_replaced(resource) if schema_never_replaced(effective_resource_type(resource.resourceType))

# Each combination of the two policies' branches that can hold together: one set without the
# other, unless the one set is Delete. A resource that is never replaced needs no
# UpdateReplacePolicy.
violation contains with_scenario(make_diag(
  "W3011", "WARN", id,
  "Both 'UpdateReplacePolicy' and 'DeletionPolicy' are needed to protect resource from deletion"
), conditions) if {
  cfn_rule_active("W3011")
  some id, resource in input.resources
  not _never_replaced(resource)
  some deletion in lifecycle_policy_presence(id, "DeletionPolicy")
  some update in lifecycle_policy_presence(id, "UpdateReplacePolicy")
  deletion.present != update.present
  not _set_policy(deletion, update).delete
  conditions := object.union(deletion.conditions, update.conditions)
  count(conditions) == count(deletion.conditions) + count(update.conditions) - count({name |
    some name, truth in deletion.conditions
    update.conditions[name] == truth
  })
  is_satisfiable(conditions)
}
