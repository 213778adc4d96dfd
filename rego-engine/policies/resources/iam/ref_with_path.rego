package resources

import rego.v1

violation contains with_scenario(
  make_diag_full(
    "E3050", "ERROR", project, "Properties.ServiceRole",
    sprintf("Ref to IAM role '%s' with Path '%s' - use GetAtt %s.Arn instead", [role, path, role]),
    "Switch from Ref to !GetAtt <Role>.Arn when Path is not '/'", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3050")
  some project in resources_of_type("AWS::CodeBuild::Project")
  authored := authored_form(project, "Properties.ServiceRole")
  is_object(authored)
  "Ref" in object.keys(authored)
  role := follow_ref(project, "Properties.ServiceRole")
  resource := get_resource(role)
  resource.resourceType = "AWS::IAM::Role"
  some alternative in value_alternatives(role, "Properties.Path")
  path := alternative.value
  is_string(path)
  path != "/"
}
