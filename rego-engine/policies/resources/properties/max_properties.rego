package resources

import rego.v1

violation contains make_diag_at(
  "E3010", "ERROR", name, "Properties",
  sprintf("Resource '%s' has %d properties, exceeding maximum 50", [name, n])
) if {
  cfn_rule_active("E3010")
  some name, resource in input.resources
  # Read as a member: a record without properties is undefined here, as an empty count is
  # never above the limit.
  n := count(resource.properties)
  n > 50
}
