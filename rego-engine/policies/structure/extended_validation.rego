package structure

import rego.v1

_notice_floor := 180

_section_ceiling := 200

_name_limit := 255

_name_notice_floor := 229

_approaching_count(n) if {
  n > _notice_floor
  n <= _section_ceiling
}

_approaching_name(name) if {
  count(name) > _name_notice_floor
  count(name) <= _name_limit
}

violation contains diag if {
  cfn_rule_active("I2010")
  n := count(input.parameters)
  _approaching_count(n)
  diag := make_diag("I2010", "INFO", "", sprintf("Template has %d parameters, approaching limit of 200", [n]))
}

violation contains diag if {
  cfn_rule_active("I6010")
  n := count(input.outputs)
  _approaching_count(n)
  diag := make_diag("I6010", "INFO", "", sprintf("Template has %d outputs, approaching limit of 200", [n]))
}

violation contains diag if {
  cfn_rule_active("I7010")
  n := count(input.mappings)
  _approaching_count(n)
  diag := make_diag("I7010", "INFO", "", sprintf("Template has %d mappings, approaching limit of 200", [n]))
}

violation contains diag if {
  cfn_rule_active("F2003")
  some name, _ in input.parameters
  not regex.match(`^[a-zA-Z0-9]+$`, name)
  msg := sprintf("Parameter name '%s' must be alphanumeric", [name])
  diag := make_diag_at("F2003", "FATAL", "", sprintf("Parameters/%s", [name]), msg)
}

# The parameter names long enough for either check below, found in one pass over the
# parameters: few names come near the limit.
_long_parameter_names contains name if {
  some name, _ in input.parameters
  count(name) > _name_notice_floor
}

violation contains diag if {
  cfn_rule_active("F2011")
  some name in _long_parameter_names
  count(name) > _name_limit
  msg := sprintf("Parameter name '%s' exceeds maximum length of 255", [name])
  diag := make_diag_at("F2011", "FATAL", "", sprintf("Parameters/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("I2011")
  some name in _long_parameter_names
  _approaching_name(name)
  msg := sprintf("Parameter name '%s' is approaching maximum length of 255", [name])
  diag := make_diag_at("I2011", "INFO", "", sprintf("Parameters/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F6004")
  some name, _ in input.outputs
  not regex.match(`^[a-zA-Z0-9]+$`, name)
  not startswith(name, "Fn::ForEach::")
  msg := sprintf("Output name '%s' must be alphanumeric", [name])
  diag := make_diag_at("F6004", "FATAL", "", sprintf("Outputs/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F6011")
  some name, _ in input.outputs
  count(name) > _name_limit
  msg := sprintf("Output name '%s' exceeds maximum length of 255", [name])
  diag := make_diag_at("F6011", "FATAL", "", sprintf("Outputs/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("I6011")
  some name, _ in input.outputs
  _approaching_name(name)
  msg := sprintf("Output name '%s' is approaching maximum length of 255", [name])
  diag := make_diag_at("I6011", "INFO", "", sprintf("Outputs/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F7002")
  some name, _ in input.mappings
  count(name) > _name_limit
  msg := sprintf("Mapping name '%s' exceeds maximum length of 255", [name])
  diag := make_diag_at("F7002", "FATAL", "", sprintf("Mappings/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("I7002")
  some name, _ in input.mappings
  _approaching_name(name)
  msg := sprintf("Mapping name '%s' is approaching maximum length of 255", [name])
  diag := make_diag_at("I7002", "INFO", "", sprintf("Mappings/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F3007")
  some name, _ in input.parameters
  input.resources[name]
  diag := make_diag("F3007", "FATAL", name, sprintf("'%s' is used as both a parameter and resource logical ID", [name]))
}
