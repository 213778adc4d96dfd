package resources

import rego.v1

_iam_is_condition(value) if {
  is_object(value)
  branches := object.get(value, "Fn::If", null)
  is_array(branches)
  count(branches) == 3
}

# One level of Fn::If expansion of a [value, path] entry: a condition gives its two branches,
# any other value itself.
_iam_if_branches([value, path]) := [
  [value["Fn::If"][1], sprintf("%s.Fn::If.1", [path])],
  [value["Fn::If"][2], sprintf("%s.Fn::If.2", [path])],
] if {
  _iam_is_condition(value)
}

_iam_if_branches([value, path]) := [[value, path]] if {
  not _iam_is_condition(value)
}

_iam_if_step(entries) := [branch | some entry in entries; some branch in _iam_if_branches(entry)]

_iam_if_steps2(entries) := _iam_if_step(_iam_if_step(entries))

_iam_if_steps8(entries) := _iam_if_steps2(_iam_if_steps2(_iam_if_steps2(_iam_if_steps2(entries))))

_iam_list_items([value, path]) := [[item, sprintf("%s.%d", [path, i])] | some i, item in value] if is_array(value)

_iam_list_items([value, path]) := [[value, path]] if not is_array(value)

# The values a Resource or NotResource can take, with their paths: Fn::If conditions are
# opened (nested ones up to eight deep; a deeper one stays an object, which leaves the
# statement unjudged) and a list gives its items.
_iam_reachable_entries(value, path) := [item |
  some entry in _iam_if_steps8([[value, path]])
  some item in _iam_list_items(entry)
]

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
  entries := _iam_reachable_entries(value, sprintf("Properties.PolicyDocument.Statement.%d.Resource", [s]))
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

violation contains make_diag_at(
  "I3510", "INFO", id, sprintf("Properties.PolicyDocument.Statement.%d.Resource", [s]),
  sprintf("action '%s' requires a resource of [%s]", [action, concat(", ", [sprintf("'%s'", [f]) | some f in formats])])
) if {
  cfn_rule_active("I3510")
  some id in resources_of_type("AWS::IAM::Policy")
  doc := resolve_preserving_conditionals(id, "Properties.PolicyDocument")
  is_object(doc)
  statements := object.get(doc, "Statement", [])
  is_array(statements)
  some s, statement in statements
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
