package resources

import rego.v1

_package_checks contains [parts[1], concat(".", array.slice(parts, 2, count(parts)))] if {
  some entry in data.rule_tables.package_property_paths
  parts := split(entry, "/")
  count(parts) > 2
  parts[0] == "Resources"
}

violation contains make_diag_at(
  "W3002", "WARN", name, path, "This code may only work with 'package' cli command"
) if {
  cfn_rule_active("W3002")
  not has_transform("AWS::Serverless-2016-10-31")
  some [resource_type, path] in _package_checks
  some name in resources_of_type(resource_type)
  not is_from_intrinsic(name, path)
  value := resolve(name, path)
  is_string(value)
  not startswith(value, "s3://")
  not startswith(value, "https://")
}
