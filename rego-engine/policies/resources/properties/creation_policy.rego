package resources

import rego.v1

valid_creation_policy_types := {
  "AWS::AutoScaling::AutoScalingGroup",
  "AWS::CloudFormation::WaitCondition",
  "AWS::EC2::Instance",
  "AWS::AppStream::Fleet",
}

violation contains make_diag_full(
  "E3055", "ERROR", name, "CreationPolicy",
  sprintf("CreationPolicy is not supported on resource type '%s'", [resource.resourceType]),
  sprintf("Remove CreationPolicy or change resource type to one of: %s", [concat(", ", sort(valid_creation_policy_types))]),
  ""
) if {
  cfn_rule_active("E3055")
  some name, resource in input.resources
  # The type settles most resources: looked up before the host is asked about the attribute.
  not valid_creation_policy_types[resource.resourceType]
  lifecycle_attribute_status(name, "CreationPolicy").mayBePresent == true
}

# One finding per branch that gives the attribute a value, holding under that branch.
violation contains with_scenario(
  make_diag_full(
    "E3016", "ERROR", name, "UpdatePolicy",
    sprintf("UpdatePolicy is not supported on resource type '%s'", [resource.resourceType]),
    sprintf(
      "Remove UpdatePolicy or change resource type to one of: %s",
      [concat(", ", sort(data.rule_tables.update_policy_resource_types))]
    ),
    ""
  ),
  branch.conditions
) if {
  cfn_rule_active("E3016")
  some name, resource in input.resources
  lifecycle_attribute_status(name, "UpdatePolicy").mayBePresent == true
  not _update_policy_types[resource.resourceType]
  some branch in lifecycle_attribute_branches(name, "UpdatePolicy")
}

violation contains with_scenario(
  make_diag_full(
    "E3016", "ERROR", name, "UpdatePolicy",
    sprintf("%s is not of type 'object'", [branch.plainValue]), "", ""
  ),
  branch.conditions
) if {
  cfn_rule_active("E3016")
  # The template's few types asked of the table, rather than each resource.
  some type in _template_types
  _update_policy_types[type]
  some name in resources_of_type(type)
  lifecycle_attribute_status(name, "UpdatePolicy").invalidValue != ""
  some branch in lifecycle_attribute_branches(name, "UpdatePolicy")
  is_string(branch.plainValue)
}

# The table's types as a set. Read from the data alone, so worked out once and kept across
# validations.
_update_policy_types := {type | some type in data.rule_tables.update_policy_resource_types}
