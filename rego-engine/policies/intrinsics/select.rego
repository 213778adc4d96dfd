package intrinsics

import rego.v1

_negative_select_message := "Fn::Select index must be a non-negative integer"

# The resolver records every Fn::Select whose index is a negative integer or past the end of
# its list; a negative index is a fault wherever the Fn::Select stands.
_negative_select(record) if {
  is_number(record.index)
  record.index < 0
}

violation contains make_diag_at("F1050", "FATAL", id, record.path, _negative_select_message) if {
  cfn_rule_active("F1050")
  some id
  record := input.resources[id].selectIndexes[_]
  _negative_select(record)
}

violation contains diag if {
  cfn_rule_active("F1050")
  some record in object.get(input, "outputSelectIndexes", [])
  _negative_select(record)
  diag := make_diag_full("F1050", "FATAL", "", record.path, _negative_select_message, "", "")
}
