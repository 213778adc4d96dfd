package intrinsics

import rego.v1

violation contains diag if {
  cfn_rule_active("W1054")
  some id
  entry := input.resources[id].rawPseudoParams[_]
  msg := sprintf(
    "Found a string '%s' that appears to be a pseudo parameter reference; use 'Ref: %s' instead",
    [entry.variable, entry.variable]
  )
  fix := "Use Ref to reference pseudo parameters instead of embedding them as literal strings"
  diag := make_diag_full("W1054", "WARN", id, entry.path, msg, fix, "")
}
