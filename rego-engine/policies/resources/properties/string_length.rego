package resources

import rego.v1

_string_length_checks contains [name, p, c, b] if {
  some name, resource in input.resources
  some p, c in schema_string_lengths(resource.resourceType)
  b := estimated_string_length_bounds(name, concat("", ["Properties.", p]))
}

violation contains make_diag_at(
  "W9006", "WARN", name, concat("", ["Properties.", p]),
  sprintf("String length %d exceeds maximum %d for property '%s'", [b.shortest, c.maxLength, p])
) if {
  cfn_rule_active("W9006")
  some [name, p, c, b] in _string_length_checks
  b.shortest > c.maxLength
}

violation contains make_diag_at(
  "W9006", "WARN", name, concat("", ["Properties.", p]),
  sprintf("String length %d is below minimum %d for property '%s'", [b.longest, c.minLength, p])
) if {
  cfn_rule_active("W9006")
  some [name, p, c, b] in _string_length_checks
  c.minLength > 0
  b.longest < c.minLength
}
