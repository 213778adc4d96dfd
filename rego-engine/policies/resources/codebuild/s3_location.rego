package resources

import rego.v1

violation contains with_scenario(
  make_diag_full(
    "E3636", "ERROR", id, "Properties.Source.Location",
    sprintf("CodeBuild S3 source location '%s' must be in 'bucket/key' format", [location]),
    "Use format: my-bucket/path/to/source.zip", ""
  ),
  source.conditions
) if {
  cfn_rule_active("E3636")
  some id in resources_of_type("AWS::CodeBuild::Project")
  some source in combined_alternatives([[id, "Properties.Source.Type"], [id, "Properties.Source.Location"]])
  source.alternatives[0].value == "S3"
  location := source.alternatives[1].value
  is_string(location)
  not contains(location, "/")
}
