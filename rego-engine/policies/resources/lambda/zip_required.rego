package resources

import rego.v1

# The paths read together: the package type, the code and its two zip members, then each
# required property.
_zip_reads(function) := array.concat(
  [
    [function, "Properties.PackageType"], [function, "Properties.Code"],
    [function, "Properties.Code.ZipFile"], [function, "Properties.Code.S3Key"],
  ],
  [[function, sprintf("Properties.%s", [p])] | some p in data.rule_tables.lambda_zip_required_properties]
)

_zip_deployment(values) if values[0].value == "Zip"

# Code whose ZipFile or S3Key comes from a reference or a condition is a zip package all the same.
_zip_deployment(values) if {
  not values[0].present
  values[1].kind == "object"
  _zip_code_location(values)
}

_zip_code_location(values) if values[2].present

_zip_code_location(values) if values[3].present

violation contains with_scenario(
  make_diag_full(
    "W2533", "WARN", function, "Properties.Code",
    sprintf(
      "Properties [%s] missing for zip file deployment at Resources/%s/Properties",
      [concat(", ", [sprintf("'%s'", [p]) | some p in missing]), function]
    ),
    "Add the missing properties for zip file deployment", ""
  ),
  combination.conditions
) if {
  cfn_rule_active("W2533")
  some function in resources_of_type("AWS::Lambda::Function")
  some combination in combined_alternatives(_zip_reads(function))
  _zip_deployment(combination.alternatives)
  missing := [p |
    some k, p in data.rule_tables.lambda_zip_required_properties
    not combination.alternatives[4 + k].present
  ]
  count(missing) > 0
}
