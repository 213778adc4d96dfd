package resources

import rego.v1

# Every string of a property value at any depth; a condition, a reference or a value only
# deployment knows (the members named "__...") is not entered.
_dynamic_ref_strings contains [id, name, value] if {
  # Read as a member: an input without resources is undefined here, as an empty object gives
  # no resource.
  some id, resource in input.resources
  # Read by reference: a record without properties holds no text.
  properties := resource.properties
  # properties with no string holding "resolve:" need no walk
  holds_text(properties, "resolve:")
  walk(properties, [path, value])
  is_string(value)
  contains(value, "resolve:")
  count(path) > 0
  not _dynamic_ref_inside_marker(path)
  name := concat(".", array.concat(["Properties"], [sprintf("%v", [segment]) | some segment in path]))
}

_dynamic_ref_inside_marker(path) if {
  some segment in path
  is_string(segment)
  startswith(segment, "__")
}

violation contains make_diag_full(
  "W1053", "WARN", id, name,
  sprintf("'%s' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'", [value]),
  "Remove spaces from the dynamic reference", ""
) if {
  cfn_rule_active("W1053")
  some [id, name, value] in _dynamic_ref_strings
  contains(value, "{{")
  contains(value, "}}")
  not contains(value, "{{resolve:")
}

_spaced_dynamic_ref(value) if {
  contains(value, "resolve:")
  contains(value, "{{")
  contains(value, "}}")
  not contains(value, "{{resolve:")
}

# A text a function makes from values Fn::If chooses, once per choice of branches.
violation contains with_scenario(
  make_diag_full(
    "W1053", "WARN", made.id, made.path,
    sprintf("'%s' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'", [made.text]),
    "Remove spaces from the dynamic reference", ""
  ),
  made.conditions
) if {
  cfn_rule_active("W1053")
  some made in made_texts_in_branches()
  _spaced_dynamic_ref(made.text)
}
