package resources

import rego.v1

# Each branch of a project's ServiceRole written as a Ref to a role, with its conditions.
_service_role_refs contains [project, alternative.ref, alternative.conditions] if {
  some project in resources_of_type("AWS::CodeBuild::Project")
  some alternative in value_alternatives(project, "Properties.ServiceRole")
  alternative.ref_kind == "Ref"
  get_resource(alternative.ref).resourceType == "AWS::IAM::Role"
}

violation contains with_scenario(
  make_diag_full(
    "E3050", "ERROR", project, "Properties.ServiceRole",
    sprintf("Ref to IAM role '%s' with Path '%s' - use GetAtt %s.Arn instead", [role, path, role]),
    "Switch from Ref to !GetAtt <Role>.Arn when Path is not '/'", ""
  ),
  joined
) if {
  cfn_rule_active("E3050")
  some [project, role, role_conditions] in _service_role_refs
  some alternative in value_alternatives(role, "Properties.Path")
  path := alternative.value
  is_string(path)
  path != "/"
  _scenario_conditions_compatible(project, role_conditions, alternative.conditions)
  joined := object.union(role_conditions, alternative.conditions)
  _resource_scenario_reachable(role, joined)
}
