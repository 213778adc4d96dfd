package intrinsics

import rego.v1

_prefer_sub_message := "Prefer using Fn::Sub over Fn::Join with an empty delimiter"

violation contains diag if {
  cfn_rule_active("I1022")
  some id
  path := input.resources[id].emptyJoins[_]
  diag := make_diag_full("I1022", "INFO", id, path, _prefer_sub_message, "", "")
}

violation contains diag if {
  cfn_rule_active("I1022")
  some path in object.get(input, "outputEmptyJoins", [])
  diag := make_diag_full("I1022", "INFO", "", path, _prefer_sub_message, "", "")
}
