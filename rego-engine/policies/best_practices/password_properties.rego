package best_practices

import rego.v1

# A rule-table path "Resources/<type>/Properties/..." split into its parts.
_table_path_parts(entry) := parts if {
  parts := split(entry, "/")
  count(parts) >= 3
  parts[0] == "Resources"
}

# The anchored pattern of the source paths a table path stands for: "*" is any list index.
_table_path_source_pattern(parts) := concat("", [
  "^",
  concat(`\.`, [_table_path_segment_pattern(part) | some part in array.slice(parts, 2, count(parts))]),
  "$"
])

_table_path_segment_pattern("*") := "[0-9]+"

_table_path_segment_pattern(part) := part if part != "*"

# Only a match with a value can be judged: a match on a plain list or map comes without its
# value (its nested matches come on their own), and keeping it would only hold its path text.
_password_candidates contains candidate if {
  some id, resource in input.resources
  some match in matching_property_paths(resource.properties, data.rule_tables.password_property_names)
  match.value != null
  candidate := {"id": id, "property": match.property, "path": match.path, "value": match.value}
}

# The password property names as a set: a hashed lookup per reference instead of a scan of the
# list. Read from the data alone, so built once and kept across validations.
_password_property_names := {name | some name in data.rule_tables.password_property_names}

# A text every password property name holds, so that a path without it ends in none of them;
# the empty text, which every path holds, when the names share no such text. Read from the data
# alone, so worked out once and kept across validations.
_password_name_fragment := "Password" if {
  every name in data.rule_tables.password_property_names {
    contains(name, "Password")
  }
} else := ""

_secure_reference(text) if contains(text, "{{resolve:ssm-secure:")

_secure_reference(text) if contains(text, "{{resolve:secretsmanager:")

# A parameter feeds the property: directly, or through a branch of an Fn::If or an item of an
# Fn::Join below it.
_parameter_ref_at(id, path) if {
  some ref in input.resources[id].outgoingRefs
  ref.kind = "Ref"
  _at_or_below(ref.sourcePath, path)
  input.parameters[ref.target]
}

_at_or_below(source, path) if source == path

_at_or_below(source, path) if startswith(source, concat("", [path, "."]))

# The value at the path is a secure dynamic reference: a parameter inside one names the secret.
_secure_reference_at(id, path) if {
  some candidate in _password_candidates
  candidate.id == id
  candidate.path == path
  _secure_value(candidate.value)
}

_secure_value(value) if {
  is_string(value)
  _secure_reference(value)
}

_secure_value(value) if {
  is_string(value.__dynamic)
  _secure_reference(value.__dynamic)
}

violation contains make_diag_at(
  "W2501", "WARN", candidate.id, candidate.path,
  sprintf("Password should use a secure dynamic reference for Resources/%s/%s", [candidate.id, replace(candidate.path, ".", "/")])
) if {
  cfn_rule_active("W2501")
  some candidate in _password_candidates
  is_object(candidate.value)
  reason := candidate.value.__dynamic
  is_string(reason)
  contains(reason, "{{resolve:")
  not _secure_reference(reason)
}

violation contains make_diag_at(
  "W2501", "WARN", candidate.id, candidate.path,
  sprintf("Property '%s' should not be a hardcoded string - use a parameter with NoEcho or a dynamic reference", [candidate.property])
) if {
  cfn_rule_active("W2501")
  some candidate in _password_candidates
  is_string(candidate.value)
  not contains(candidate.value, "{{resolve:")
  not is_dynamic(candidate.id, candidate.path)
  not _parameter_ref_at(candidate.id, candidate.path)
}

# A password chosen by Fn::If: each branch holding a literal text is judged as if written
# directly, under its own scenario; a branch built around a parameter is backed by it.
violation contains with_scenario(
  make_diag_at(
    "W2501", "WARN", candidate.id, candidate.path,
    sprintf("Property '%s' should not be a hardcoded string - use a parameter with NoEcho or a dynamic reference", [candidate.property])
  ),
  alternative.conditions
) if {
  cfn_rule_active("W2501")
  some candidate in _password_candidates
  resolve_type(candidate.id, candidate.path) == "conditional"
  some alternative in value_alternatives(candidate.id, candidate.path)
  text := alternative.value
  is_string(text)
  not contains(text, "{{resolve:")
  not _parameter_ref_in_branch(candidate.id, candidate.path, alternative.conditions)
}

violation contains with_scenario(
  make_diag_at(
    "W2501", "WARN", candidate.id, candidate.path,
    sprintf("Password should use a secure dynamic reference for Resources/%s/%s", [candidate.id, replace(candidate.path, ".", "/")])
  ),
  alternative.conditions
) if {
  cfn_rule_active("W2501")
  some candidate in _password_candidates
  resolve_type(candidate.id, candidate.path) == "conditional"
  some alternative in value_alternatives(candidate.id, candidate.path)
  text := alternative.value
  is_string(text)
  contains(text, "{{resolve:")
  not _secure_reference(text)
}

# A parameter reference at or below the path in a branch that can hold with the conditions.
_parameter_ref_in_branch(id, path, conditions) if {
  some ref in input.resources[id].outgoingRefs
  ref.kind = "Ref"
  _at_or_below(ref.sourcePath, path)
  input.parameters[ref.target]
  branch := source_path_branch(id, ref.sourcePath)
  every name, truth in branch.conditions {
    object.get(conditions, name, truth) == truth
  }
}

violation contains with_scenario(
  make_diag_at(
    "W2501", "WARN", "", sprintf("Parameters/%s", [ref.target]),
    sprintf("Parameter %s used as %s, therefore NoEcho should be True", [ref.target, leaf])
  ),
  conditions
) if {
  cfn_rule_active("W2501")
  # Read once, before the references: the rule's value is not looked up again for each one.
  fragment := _password_name_fragment
  some id, resource in input.resources
  some ref in resource.outgoingRefs
  # A path that cannot end in a password property's name settles nearly every reference with
  # one test, before its kind is asked and the path is taken apart.
  contains(ref.sourcePath, fragment)
  ref.kind = "Ref"
  startswith(ref.sourcePath, "Properties.")
  # A reference in a branch of an Fn::If feeds the property above the branch steps, under the
  # branch's scenario.
  branch := _secret_reference_branch(id, ref)
  # The property's name settles most references: asked before the parameter is looked up.
  segments := split(branch.path, ".")
  leaf := segments[count(segments) - 1]
  leaf in _password_property_names
  # Only a parameter without NoEcho can be named.
  parameter := input.parameters[ref.target]
  object.get(parameter, "noEcho", false) != true
  not _secure_reference_at(id, ref.sourcePath)
  conditions := _where_created(resource, branch.conditions)
}

# The parameter is used so only where the resource is created: a finding made on the parameter
# holds under the resource's Condition too (a Condition the template does not declare adds
# nothing).
_where_created(resource, conditions) := conditions if {
  not _declared_condition(resource)
}

_where_created(resource, conditions) := with_condition if {
  _declared_condition(resource)
  object.get(conditions, resource.condition, true) == true
  with_condition := object.union(conditions, {resource.condition: true})
  is_satisfiable(with_condition)
}

_declared_condition(resource) if {
  is_string(object.get(resource, "condition", null))
  input.conditions[resource.condition]
}

violation contains with_scenario(
  make_diag_at(
    "W1011", "WARN", id, branch.path,
    sprintf("Use dynamic references (e.g., SSM SecureString) instead of parameter '%s' for secrets", [ref.target])
  ),
  branch.conditions
) if {
  cfn_rule_active("W1011")
  some type in _template_types
  some pattern in _secret_reference_patterns[type]
  some id in resources_of_type(type)
  some ref in input.resources[id].outgoingRefs
  ref.kind = "Ref"
  input.parameters[ref.target]
  branch := _secret_reference_branch(id, ref)
  regex.match(pattern, branch.path)
}

# A reference outside every Fn::If stands where it is written; one inside a branch stands at
# the property above the branch steps, under the branch's scenario.
_secret_reference_branch(_, ref) := {"path": ref.sourcePath, "conditions": {}} if {
  not contains(ref.sourcePath, "Fn::If")
}

_secret_reference_branch(id, ref) := reference_branch(id, ref.sourcePath, object.get(ref, "conditionContext", "")) if {
  contains(ref.sourcePath, "Fn::If")
}

# The secret-reference table's locations as a type and the pattern of their source paths. Read
# from the data alone, so worked out once and kept across validations.
_secret_reference_locations contains [parts[1], _table_path_source_pattern(parts)] if {
  some entry in data.rule_tables.secret_dynamic_reference_property_paths
  parts := _table_path_parts(entry)
}

# The same by type.
_secret_reference_patterns[type] := {pair[1] | some pair in _secret_reference_locations; pair[0] == type} if {
  some [type, _] in _secret_reference_locations
}
