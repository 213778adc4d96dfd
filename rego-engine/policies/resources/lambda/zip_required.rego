package resources

import rego.v1

_zip_deployment(function) if {
  resolve(function, "Properties.PackageType") == "Zip"
}

_zip_deployment(function) if {
  not has_property(function, "PackageType")
  has_property(function, "Code")
  code := resolve(function, "Properties.Code")
  is_object(code)
  _zip_code_location(code)
}

_zip_code_location(code) if object.get(code, "ZipFile", null) != null

_zip_code_location(code) if object.get(code, "S3Key", null) != null

violation contains make_diag_full(
  "W2533", "WARN", function, "Properties.Code",
  sprintf(
    "Properties [%s] missing for zip file deployment at Resources/%s/Properties",
    [concat(", ", [sprintf("'%s'", [p]) | some p in missing]), function]
  ),
  "Add the missing properties for zip file deployment", ""
) if {
  cfn_rule_active("W2533")
  some function in resources_of_type("AWS::Lambda::Function")
  _zip_deployment(function)
  missing := [p | some p in data.rule_tables.lambda_zip_required_properties; not has_property(function, p)]
  count(missing) > 0
}
