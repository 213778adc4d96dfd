package structure

import rego.v1

violation contains diag if {
  cfn_rule_active("I3012")
  some id, _ in input.resources
  length := count(id)
  length > 200
  msg := sprintf("Logical ID '%s' is %d characters - approaching the 256 character limit", [id, length])
  diag := make_diag("I3012", "INFO", id, msg)
}
