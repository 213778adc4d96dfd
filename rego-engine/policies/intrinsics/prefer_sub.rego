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

# A join simple only under some choices of the Fn::If among its items: under each of them.
violation contains with_scenario(diag, join.conditions) if {
  cfn_rule_active("I1022")
  some id, _ in input.resources
  some join in chosen_empty_joins(id)
  diag := make_diag_full("I1022", "INFO", id, join.path, _prefer_sub_message, "", "")
}

violation contains with_scenario(diag, join.conditions) if {
  cfn_rule_active("I1022")
  some join in chosen_empty_joins("")
  diag := make_diag_full("I1022", "INFO", "", join.path, _prefer_sub_message, "", "")
}
