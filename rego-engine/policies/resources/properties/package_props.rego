package resources

import rego.v1

_package_checks contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.package_property_paths
  parts := split(entry, "/")
  count(parts) > 2
  parts[0] == "Resources"
}

violation contains with_scenario(
  make_diag_at("W3002", "WARN", name, path, "This code may only work with 'package' cli command"),
  alternative.conditions
) if {
  cfn_rule_active("W3002")
  some resource_type in _template_types
  some path in _package_paths[resource_type]
  some name in resources_of_type(resource_type)
  not is_from_intrinsic(name, path)
  some alternative in value_alternatives(name, path)
  not alternative.intrinsic
  value := alternative.value
  is_string(value)
  not startswith(value, "s3://")
  not startswith(value, "https://")
  # Asked only of a candidate, and once per validation.
  not _package_sam_transform
}

# The table's paths by type. Read from the data alone, so worked out once and kept across
# validations.
_package_paths[type] := {pair[1] | some pair in _package_checks; pair[0] == type} if {
  some [type, _] in _package_checks
}

_package_sam_transform if has_transform("AWS::Serverless-2016-10-31")
