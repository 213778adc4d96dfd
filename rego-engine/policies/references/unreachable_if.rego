package references

import rego.v1

violation contains make_diag_full("W1028", "WARN", item.resourceId, item.path, item.message, "", "") if {
  cfn_rule_active("W1028")
  some id, _ in input.resources
  some item in unreachable_if_branches(id)
}

violation contains make_diag_full("W1028", "WARN", item.resourceId, item.path, item.message, "", "") if {
  cfn_rule_active("W1028")
  some name, _ in input.outputs
  some item in unreachable_if_branches(concat("", ["__output__", name]))
}
