package intrinsics

import rego.v1

violation contains diag if {
  cfn_rule_active("W1019")
  some id
  entry := input.resources[id].unusedSubKeys[_]
  msg := sprintf("Parameter '%s' not used in Fn::Sub template string", [entry.variable])
  fix := "Remove the unused key from the Fn::Sub variable map or reference it in the template string"
  diag := make_diag_full("W1019", "WARN", id, entry.path, msg, fix, "")
}
