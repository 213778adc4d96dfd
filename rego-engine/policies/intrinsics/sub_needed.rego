package intrinsics

import rego.v1

violation contains diag if {
  cfn_rule_active("E1029")
  some id
  entry := input.resources[id].unsubstitutedVariables[_]
  msg := sprintf("Found an embedded parameter '%s' outside of an 'Fn::Sub' at %s", [entry.variable, entry.path])
  diag := make_diag_full("E1029", "ERROR", id, entry.path, msg, "Wrap the string with Fn::Sub", "")
}
