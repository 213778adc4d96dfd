package structure

import rego.v1

_marker_keys := ["__dynamic", "__ref", "__enum", "__conditional"]

_is_marker_object(value) if {
  is_object(value)
  some key in _marker_keys
  value[key]
}

# The shape a non-string lifecycle policy value is reported with; marker objects (values only
# deployment determines) have none.
policy_value_shape(value) := "a list" if is_array(value)

policy_value_shape(value) := "an object" if {
  is_object(value)
  not _is_marker_object(value)
}

policy_value_shape(value) := "a number" if is_number(value)

policy_value_shape(value) := "a boolean" if is_boolean(value)

policy_value_shape(value) := "null" if is_null(value)

_snapshot_capable(resource_type) if resource_type in data.rule_tables.snapshot_capable_resource_types

_update_replace_allowed(_, name) if name in {"Delete", "Retain"}

_update_replace_allowed(resource_type, "Snapshot") if _snapshot_capable(resource_type)

_update_replace_choices(resource_type) := "Delete, Retain, Snapshot" if _snapshot_capable(resource_type)

_update_replace_choices(resource_type) := "Delete, Retain" if not _snapshot_capable(resource_type)

# Each resource's UpdateReplacePolicy values, asked of the host once for both checks below.
_update_replace_values contains [id, resource, choice.value, choice.conditions] if {
  some id, resource in input.resources
  some choice in lifecycle_policy_scenarios(id, "UpdateReplacePolicy")
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F0018")
  some [id, resource, value, conditions] in _update_replace_values
  is_string(value)
  not _update_replace_allowed(resource.resourceType, value)
  choices := _update_replace_choices(resource.resourceType)
  msg := sprintf("UpdateReplacePolicy must be one of %s, got '%s'", [choices, value])
  diag := make_diag_full("F0018", "FATAL", id, "UpdateReplacePolicy", msg, "", "")
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F0018")
  some [id, resource, value, conditions] in _update_replace_values
  shape := policy_value_shape(value)
  choices := _update_replace_choices(resource.resourceType)
  msg := sprintf("UpdateReplacePolicy must be one of %s, got %s", [choices, shape])
  diag := make_diag_full("F0018", "FATAL", id, "UpdateReplacePolicy", msg, "", "")
}
