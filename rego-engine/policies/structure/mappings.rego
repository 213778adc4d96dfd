package structure

import rego.v1

_mapping_key_limit := 200

violation contains diag if {
  cfn_rule_active("F0050")
  some name, mapping in input.mappings
  not is_object(mapping)
  msg := sprintf("Mapping '%s' must be a map, not %s", [name, type_name(mapping)])
  diag := make_diag_at("F0050", "FATAL", "", sprintf("Mappings/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F0050")
  some name, mapping in input.mappings
  is_object(mapping)
  some key, attributes in mapping
  not is_object(attributes)
  msg := sprintf("Mapping '%s' has invalid structure - second level key '%s' must be a map", [name, key])
  diag := make_diag_at("F0050", "FATAL", "", sprintf("Mappings/%s/%s", [name, key]), msg)
}

violation contains diag if {
  cfn_rule_active("F0050")
  some name, mapping in input.mappings
  is_object(mapping)
  n := count(mapping)
  n > _mapping_key_limit
  msg := sprintf("Mapping '%s' has %d top-level keys, maximum is 200", [name, n])
  diag := make_diag_at("F0050", "FATAL", "", sprintf("Mappings/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F0050")
  some name, mapping in input.mappings
  is_object(mapping)
  some key, attributes in mapping
  is_object(attributes)
  n := count(attributes)
  n > _mapping_key_limit
  msg := sprintf("Mapping '%s'.'%s' has %d attributes, maximum is 200", [name, key, n])
  diag := make_diag_at("F0050", "FATAL", "", sprintf("Mappings/%s/%s", [name, key]), msg)
}

violation contains diag if {
  cfn_rule_active("E7001")
  some name, _ in input.mappings
  not regex.match(`^[a-zA-Z0-9]+$`, name)
  msg := sprintf("Mapping name '%s' does not match format '^[a-zA-Z0-9]+$'", [name])
  diag := make_diag_at("E7001", "ERROR", "", sprintf("Mappings/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("E7001")
  some name, mapping in input.mappings
  is_object(mapping)
  some key, _ in mapping
  not regex.match(`^[a-zA-Z0-9.\-]+$`, key)
  msg := sprintf("Mapping '%s' key '%s' does not match format '^[a-zA-Z0-9.-]+$'", [name, key])
  diag := make_diag_at("E7001", "ERROR", "", sprintf("Mappings/%s/%s", [name, key]), msg)
}

violation contains diag if {
  cfn_rule_active("E7001")
  some name, mapping in input.mappings
  is_object(mapping)
  some key, attributes in mapping
  is_object(attributes)
  some attribute, _ in attributes
  not regex.match(`^[a-zA-Z0-9]+$`, attribute)
  msg := sprintf("Mapping '%s'.'%s' key '%s' does not match format '^[a-zA-Z0-9]+$'", [name, key, attribute])
  diag := make_diag_at("E7001", "ERROR", "", sprintf("Mappings/%s/%s/%s", [name, key, attribute]), msg)
}
