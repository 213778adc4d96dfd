package intrinsics

import rego.v1

violation contains diag if {
  cfn_rule_active("F1050")
  some id, resource in input.resources
  some _, value in object.get(resource, "properties", {})
  is_object(value)
  value["Fn::Select"]
  arguments := value["Fn::Select"]
  is_array(arguments)
  count(arguments) > 0
  is_number(arguments[0])
  arguments[0] < 0
  diag := make_diag("F1050", "FATAL", id, "Fn::Select index must be a non-negative integer")
}
