package best_practices

import rego.v1

violation contains make_diag_full(
  "I3100", "INFO", id, path,
  sprintf("Previous generation instance type '%s' - consider upgrading", [value]),
  "Upgrade to a current generation instance type", ""
) if {
  cfn_rule_active("I3100")
  some [type, path] in _previous_gen_locations
  some id in resources_of_type(type)
  not is_from_parameter(id, path)
  not is_from_intrinsic(id, path)
  value := resolve(id, path)
  is_string(value)
  regex.match(data.rule_tables.previous_generation_instance_pattern, value)
}

# The table's locations as a type and the dotted path below it. Read from the data alone, so
# worked out once and kept across validations.
_previous_gen_locations contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.previous_generation_instance_property_paths
  parts := _table_path_parts(entry)
}
