package structure

import rego.v1

_section_limit := 200

_resource_limit := 500

violation contains diag if {
  cfn_rule_active("F0003")
  n := count(input.parameters)
  n > _section_limit
  diag := make_diag("F0003", "FATAL", "", sprintf("Template has %d parameters, maximum is 200", [n]))
}

violation contains diag if {
  cfn_rule_active("F0004")
  n := count(input.outputs)
  n > _section_limit
  diag := make_diag("F0004", "FATAL", "", sprintf("Template has %d outputs, maximum is 200", [n]))
}

violation contains diag if {
  cfn_rule_active("F0007")
  n := count(input.resources)
  n > _resource_limit
  diag := make_diag("F0007", "FATAL", "", sprintf("Template has %d resources, maximum is 500", [n]))
}

violation contains diag if {
  cfn_rule_active("F0008")
  n := count(input.mappings)
  n > _section_limit
  diag := make_diag("F0008", "FATAL", "", sprintf("Template has %d mappings, maximum is 200", [n]))
}

violation contains diag if {
  cfn_rule_active("F0009")
  n := count(input.conditions)
  n > _section_limit
  diag := make_diag("F0009", "FATAL", "", sprintf("Template has %d conditions, maximum is 200", [n]))
}
