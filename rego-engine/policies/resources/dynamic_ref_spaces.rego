package resources

import rego.v1

violation contains make_diag_full(
  "W1053", "WARN", id, sprintf("Properties.%s", [name]),
  sprintf("'%s' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'", [value]),
  "Remove spaces from the dynamic reference", ""
) if {
  cfn_rule_active("W1053")
  some id, resource in object.get(input, "resources", {})
  some name, value in object.get(resource, "properties", {})
  is_string(value)
  contains(value, "resolve:")
  contains(value, "{{")
  contains(value, "}}")
  not contains(value, "{{resolve:")
}
