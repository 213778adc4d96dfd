package best_practices

import rego.v1

violation contains make_diag_at(
  "W3010", "WARN", id, item.path,
  sprintf("Avoid hardcoding availability zones '%s'", [item.zone])
) if {
  cfn_rule_active("W3010")
  some id, resource in object.get(input, "resources", {})
  some item in hardcoded_azs(id, resource.resourceType)
}
