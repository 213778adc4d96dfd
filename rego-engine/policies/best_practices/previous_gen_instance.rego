package best_practices

import rego.v1

violation contains make_diag_full(
  "I3100", "INFO", id, path,
  sprintf("Previous generation instance type '%s' - consider upgrading", [value]),
  "Upgrade to a current generation instance type", ""
) if {
  cfn_rule_active("I3100")
  some entry in data.rule_tables.previous_generation_instance_property_paths
  parts := _table_path_parts(entry)
  path := concat(".", array.slice(parts, 2, count(parts)))
  some id in resources_of_type(parts[1])
  not is_from_parameter(id, path)
  not is_from_intrinsic(id, path)
  value := resolve(id, path)
  is_string(value)
  regex.match(data.rule_tables.previous_generation_instance_pattern, value)
}
