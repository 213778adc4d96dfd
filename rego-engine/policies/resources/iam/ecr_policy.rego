package resources

import rego.v1

violation contains with_scenario(
  make_diag_full(
    "E3513", "ERROR", id, "Properties.RepositoryPolicyText",
    "ECR repository policy must have a Statement property",
    "Add a Statement array to the RepositoryPolicyText", ""
  ),
  conditions
) if {
  cfn_rule_active("E3513")
  some id in resources_of_type("AWS::ECR::Repository")
  some conditions in _object_without_members(id, "Properties.RepositoryPolicyText", ["Statement"])
}
