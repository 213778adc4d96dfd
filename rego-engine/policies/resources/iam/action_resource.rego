package resources

import rego.v1

# The entries of a Resource with their paths: a list gives its items.
_iam_resource_entries(value, path) := [[item, sprintf("%s.%d", [path, i])] | some i, item in value] if is_array(value)

_iam_resource_entries(value, path) := [[value, path]] if not is_array(value)

# Entries that leave a statement's resources unknown or unrestricted.
_iam_opaque_entry(_, entry) if entry[0] == "*"

_iam_opaque_entry(_, entry) if not is_string(entry[0])

_iam_opaque_entry(_, entry) if contains(entry[0], "{{resolve:")

_iam_opaque_entry(id, entry) if is_from_intrinsic(id, entry[1])

# Only a Resource names what the actions apply to: a NotResource statement applies to every
# resource but the ones it lists, so it is not judged.
_iam_statement_entries(id, s, statement) := entries if {
  value := object.get(statement, "Resource", null)
  value != null
  entries := _iam_resource_entries(value, sprintf("Properties.PolicyDocument.Statement.%d.Resource", [s]))
}

_iam_specific_action(action) if {
  is_string(action)
  contains(action, ":")
  not contains(action, "*")
  not contains(action, "?")
}

_iam_any_format_matches(resources, formats) if {
  some resource in resources
  some format in formats
  arn_matches_format(resource, format)
}

# Each statement at its authored position, once per way the conditions choose it, the finding
# holding under that way's scenario.
violation contains with_scenario(make_diag_at(
  "I3510", "INFO", id, sprintf("Properties.PolicyDocument.Statement.%d.Resource", [s]),
  sprintf("action '%s' requires a resource of [%s]", [action, concat(", ", [sprintf("'%s'", [f]) | some f in formats])])
), alternative.conditions) if {
  cfn_rule_active("I3510")
  some id in resources_of_type("AWS::IAM::Policy")
  n := most_list_items(id, "Properties.PolicyDocument.Statement")
  n > 0
  some s in numbers.range(0, n - 1)
  some alternative in known_alternatives(id, sprintf("Properties.PolicyDocument.Statement.%d", [s]))
  statement := alternative.value
  is_object(statement)
  entries := _iam_statement_entries(id, s, statement)
  not _iam_has_opaque_entry(id, entries)
  resources := {entry[0] | some entry in entries}
  count(resources) > 0
  some action in ensure_list(object.get(statement, "Action", []))
  _iam_specific_action(action)
  formats := object.get(data.iam_action_resource_patterns, lower(action), null)
  is_array(formats)
  not _iam_any_format_matches(resources, formats)
}

_iam_has_opaque_entry(id, entries) if {
  some entry in entries
  _iam_opaque_entry(id, entry)
}
