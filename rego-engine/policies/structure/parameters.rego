package structure

import rego.v1

_number_pattern := `^-?[0-9]+(\.[0-9]+)?$`

# The documented parameter types as a set: a hashed lookup per parameter instead of a scan of the
# list. Read from the data alone, so built once and kept across validations.
_valid_parameter_types := {type | some type in data.rule_tables.valid_parameter_types}

_parameter_type_inner(t) := inner if {
  some prefix in ["AWS::SSM::Parameter::Value<", "List<"]
  startswith(t, prefix)
  endswith(t, ">")
  inner := substring(t, count(prefix), (count(t) - count(prefix)) - 1)
  inner != ""
}

_list_type_inner(t) := inner if {
  startswith(t, "List<")
  endswith(t, ">")
  inner := substring(t, 5, count(t) - 6)
  inner != ""
}

_aws_specific_parameter_type(t) if {
  segments := split(t, "::")
  count(segments) >= 3
  segments[0] == "AWS"
  every segment in segments {
    segment != ""
  }
}

_accepted_undocumented_param_type(t) if _aws_specific_parameter_type(_parameter_type_inner(t))

_accepted_undocumented_param_type(t) if _aws_specific_parameter_type(_list_type_inner(_parameter_type_inner(t)))

# CloudFormation deploys "List<String>" as a list of texts, though no list of types names it.
_accepted_undocumented_param_type("List<String>")

_deletion_allowed(_, name) if name in {"Delete", "Retain", "RetainExceptOnCreate"}

_deletion_snapshot_capable(resource_type) if resource_type in data.rule_tables.snapshot_capable_resource_types

_deletion_allowed(resource_type, "Snapshot") if _deletion_snapshot_capable(resource_type)

_deletion_choices(resource_type) := "Delete, Retain, RetainExceptOnCreate, Snapshot" if {
  _deletion_snapshot_capable(resource_type)
}

_deletion_choices(resource_type) := "Delete, Retain, RetainExceptOnCreate" if {
  not _deletion_snapshot_capable(resource_type)
}

# The property paths that take an image ID ("Resources/<type>/Properties/..." entries, "*"
# standing for any list index), as the resource type and the path's names after the type.
_image_id_path_parts contains [parts[1], rest] if {
  some entry in data.rule_tables.image_id_property_paths
  parts := split(entry, "/")
  count(parts) >= 3
  parts[0] == "Resources"
  rest := array.slice(parts, 2, count(parts))
}

# A path of plain names matches one text only: it is looked up, not matched as a pattern. (Asked
# without regex.match, a host function, so that the tables below stay worked out from the data
# alone.)
_image_id_plain_path(rest) if {
  every part in rest {
    part != ""
    regex.replace(part, `[A-Za-z0-9]`, "") == ""
  }
}

# By resource type, the plain paths' texts ("Properties.ImageId") and the anchored patterns of
# the others. Read from the data alone, so worked out once and kept across validations; a type
# is listed only where it has paths of the kind.
_image_id_exact_paths[type] := paths if {
  some [type, _] in _image_id_path_parts
  paths := {concat(".", rest) | some [t, rest] in _image_id_path_parts; t == type; _image_id_plain_path(rest)}
  count(paths) > 0
}

_image_id_path_patterns[type] := patterns if {
  some [type, _] in _image_id_path_parts
  patterns := {pattern |
    some [t, rest] in _image_id_path_parts
    t == type
    not _image_id_plain_path(rest)
    pattern := concat("", ["^", concat(`\.`, [replace(part, "*", "[0-9]+") | some part in rest]), "$"])
  }
  count(patterns) > 0
}

# The parameters whose type is not documented, asked of every parameter once for the two
# checks below. The documented types are looked up in their set.
_undocumented_parameter_types contains [name, type] if {
  some name, param in input.parameters
  # Read from the record once.
  type := param.type
  type != null
  not _valid_parameter_types[type]
}

violation contains diag if {
  cfn_rule_active("F2002")
  some [name, type] in _undocumented_parameter_types
  not _accepted_undocumented_param_type(type)
  msg := sprintf("Parameter '%s' has invalid Type '%s'", [name, type])
  diag := make_diag_at("F2002", "FATAL", "", sprintf("Parameters/%s/Type", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("W2002")
  some [name, type] in _undocumented_parameter_types
  _accepted_undocumented_param_type(type)
  msg := sprintf(
    "Parameter '%s' Type '%s' is accepted by CloudFormation but is not officially documented; CloudFormation will not validate its values",
    [name, type]
  )
  diag := make_diag_at("W2002", "WARN", "", sprintf("Parameters/%s/Type", [name]), msg)
}

# The parameters of type Number, found in one pass over the parameters for the checks of
# numbers here and of their bounds (parameter_defaults.rego): few parameters are numbers.
_number_parameters contains [name, param] if {
  some name, param in input.parameters
  param.type = "Number"
}

violation contains diag if {
  cfn_rule_active("F0015")
  some [name, param] in _number_parameters
  is_string(param["default"])
  not regex.match(_number_pattern, param["default"])
  msg := sprintf("Parameter '%s' Default '%s' is not a valid number", [name, param["default"]])
  diag := make_diag_at("F0015", "FATAL", "", sprintf("Parameters/%s/Default", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F0016")
  some [name, param] in _number_parameters
  some entry in object.get(param, "allowedValues", [])
  is_string(entry)
  not regex.match(_number_pattern, entry)
  msg := sprintf("Parameter '%s' AllowedValues entry '%s' is not a valid number", [name, entry])
  diag := make_diag_at("F0016", "FATAL", "", sprintf("Parameters/%s/AllowedValues", [name]), msg)
}

# Each resource's DeletionPolicy values, asked of the host once for both checks below.
_deletion_policy_values contains [id, resource, choice.value, choice.conditions] if {
  some id, resource in input.resources
  some choice in lifecycle_policy_scenarios(id, "DeletionPolicy")
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F3016")
  some [id, resource, value, conditions] in _deletion_policy_values
  is_string(value)
  not _deletion_allowed(resource.resourceType, value)
  choices := _deletion_choices(resource.resourceType)
  msg := sprintf("DeletionPolicy must be one of %s, got '%s'", [choices, value])
  diag := make_diag_full("F3016", "FATAL", id, "DeletionPolicy", msg, "", "")
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F3016")
  some [id, resource, value, conditions] in _deletion_policy_values
  shape := policy_value_shape(value)
  choices := _deletion_choices(resource.resourceType)
  msg := sprintf("DeletionPolicy must be one of %s, got %s", [choices, shape])
  diag := make_diag_full("F3016", "FATAL", id, "DeletionPolicy", msg, "", "")
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("W2506")
  some id, resource in input.resources
  paths := _image_id_exact_paths[resource.resourceType]
  some ref in resource.outgoingRefs
  ref.kind = "Ref"
  # A reference in a branch of an Fn::If stands at the property above the branch steps, under
  # the branch's scenario (undefined for branches that cannot hold).
  branch := reference_branch(id, ref.sourcePath, object.get(ref, "conditionContext", ""))
  paths[branch.path]
  param := input.parameters[ref.target]
  param.type != null
  not param.type in data.rule_tables.image_id_parameter_types
  not _optional_override(param)
  conditions := _image_reference_scenario(id, branch.conditions)
  msg := sprintf(
    "Parameter '%s' is used as an ImageId but has Type '%s' - consider using 'AWS::EC2::Image::Id'",
    [ref.target, param.type]
  )
  diag := make_diag_at("W2506", "WARN", "", sprintf("Parameters/%s", [ref.target]), msg)
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("W2506")
  some id, resource in input.resources
  patterns := _image_id_path_patterns[resource.resourceType]
  some ref in resource.outgoingRefs
  ref.kind = "Ref"
  # The parameter is asked about before its path is matched.
  param := input.parameters[ref.target]
  param.type != null
  not param.type in data.rule_tables.image_id_parameter_types
  not _optional_override(param)
  branch := reference_branch(id, ref.sourcePath, object.get(ref, "conditionContext", ""))
  some pattern in patterns
  regex.match(pattern, branch.path)
  conditions := _image_reference_scenario(id, branch.conditions)
  msg := sprintf(
    "Parameter '%s' is used as an ImageId but has Type '%s' - consider using 'AWS::EC2::Image::Id'",
    [ref.target, param.type]
  )
  diag := make_diag_at("W2506", "WARN", "", sprintf("Parameters/%s", [ref.target]), msg)
}

# A parameter whose Default is empty is an optional override: an image ID parameter could not
# be left empty, so its type is not the one to suggest.
_optional_override(param) if param["default"] == ""

# The finding names the parameter, not the resource: the resource's own Condition joins the
# branch's scenario (undefined where the branch rules it out).
_image_reference_scenario(id, conditions) := conditions if {
  not _image_resource_condition(id)
} else := object.union(conditions, {cond: true}) if {
  cond := _image_resource_condition(id)
  object.get(conditions, cond, true) == true
}

_image_resource_condition(id) := cond if {
  cond := resource_condition(id)
  is_string(cond)
}
