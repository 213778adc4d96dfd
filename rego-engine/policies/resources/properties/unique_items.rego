package resources

import rego.v1

# The properties whose items must be unique. Read from the policy alone, so built once and
# kept across validations: the rule below looks each property up in it.
unique_array_properties := {
  "AvailabilityZones",
  "SecurityGroupIds",
  "SecurityGroups",
  "SubnetIds",
  "Subnets",
  "RequiresCompatibilities",
  "PlacementConstraints",
}

violation contains make_diag_at(
  "W9007", "WARN", name, concat("", ["Properties.", key]),
  sprintf("Array property '%s' contains duplicate values", [key])
) if {
  cfn_rule_active("W9007")
  some name, resource in input.resources
  some key, items in resource.properties
  # Most values are texts or maps: the kind test settles them before the lookup.
  is_array(items)
  unique_array_properties[key]
  count(items) > 1
  identities := [value_identity(name, sprintf("Properties.%s.%d", [key, i])) | some i, _ in items]
  count(identities) == count(items)
  count({x | some x in identities}) < count(identities)
}
