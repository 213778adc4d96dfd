package resources

import rego.v1

violation contains make_diag_full(
  "E3636", "ERROR", id, "Properties.Source.Location",
  sprintf("CodeBuild S3 source location '%s' must be in 'bucket/key' format", [location]),
  "Use format: my-bucket/path/to/source.zip", ""
) if {
  cfn_rule_active("E3636")
  some id in resources_of_type("AWS::CodeBuild::Project")
  resolve(id, "Properties.Source.Type") == "S3"
  location := resolve(id, "Properties.Source.Location")
  is_string(location)
  not contains(location, "/")
}
