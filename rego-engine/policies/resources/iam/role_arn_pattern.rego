package resources

import rego.v1

# The role-ARN properties of the rule table, as a type and a dotted path.
_iam_role_arn_checks contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.iam_role_arn_property_paths
  parts := split(entry, "/")
  count(parts) > 2
  parts[0] == "Resources"
}

violation contains with_scenario(
  make_diag_full(
    "E3511", "ERROR", id, path,
    sprintf("IAM Role ARN '%s' does not match expected pattern", [arn]),
    "Use format: arn:aws:iam::123456789012:role/role-name", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3511")
  some type in _template_types
  some path in _iam_role_arn_paths[type]
  some id in resources_of_type(type)
  some alternative in value_alternatives(id, path)
  arn := alternative.value
  is_string(arn)
  not regex.match(`^arn:(aws[a-zA-Z-]*)?:iam::\d{12}:role/[a-zA-Z_0-9+=,.@\-_/]+$`, arn)
}

# The table's paths by type. Read from the data alone, so worked out once and kept across
# validations.
_iam_role_arn_paths[type] := {pair[1] | some pair in _iam_role_arn_checks; pair[0] == type} if {
  some [type, _] in _iam_role_arn_checks
}
