package resources

import rego.v1

# The properties whose items must be unique. The rule below writes them out, since it asks of
# every property; this name stays for modules that read it.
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
  # The same names as unique_array_properties.
  key in {
    "AvailabilityZones",
    "SecurityGroupIds",
    "SecurityGroups",
    "SubnetIds",
    "Subnets",
    "RequiresCompatibilities",
    "PlacementConstraints",
  }
  is_array(items)
  count(items) > 1
  identities := [value_identity(name, sprintf("Properties.%s.%d", [key, i])) | some i, _ in items]
  count(identities) == count(items)
  count({x | some x in identities}) < count(identities)
}
