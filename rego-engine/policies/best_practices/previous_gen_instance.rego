package best_practices

import rego.v1

violation contains with_scenario(
  make_diag_full(
    "I3100", "INFO", id, path,
    sprintf("Previous generation instance type '%s' - consider upgrading", [value]),
    "Upgrade to a current generation instance type", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("I3100")
  some type in _template_types
  some path in _previous_gen_paths[type]
  some id in resources_of_type(type)
  not is_from_parameter(id, path)
  not is_from_intrinsic(id, path)
  some alternative in value_alternatives(id, path)
  value := alternative.value
  is_string(value)
  regex.match(data.rule_tables.previous_generation_instance_pattern, value)
}

# The table's locations as a type and the dotted path below it. Read from the data alone, so
# worked out once and kept across validations.
_previous_gen_locations contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.previous_generation_instance_property_paths
  parts := _table_path_parts(entry)
}

# The same by type.
_previous_gen_paths[type] := {pair[1] | some pair in _previous_gen_locations; pair[0] == type} if {
  some [type, _] in _previous_gen_locations
}

# The resource types of the template, once per validation: rules driven by a table of types
# ask the table about these few instead of asking the template about every type of the table.
_template_types := {resource.resourceType | some resource in input.resources}
