package resources

import rego.v1

_primary_identifier_path(identifiers) := concat("", ["Properties.", identifiers[0]]) if count(identifiers) == 1

_primary_identifier_path(identifiers) := "Properties" if count(identifiers) != 1

# One finding per scenario under which the resource clashes with another, naming the members
# that clash there.
violation contains with_scenario(
  make_diag_at("E3019", "ERROR", name, _primary_identifier_path(identifiers), finding.message),
  finding.conditions
) if {
  cfn_rule_active("E3019")
  some resource_type in _template_types
  identifiers := data.primary_identifiers[resource_type]
  some conflict in primary_identifier_conflicts(resource_type, identifiers)
  some name in conflict.resources
  some finding in conflict.findings[name]
}
