package resources

import rego.v1

violation contains make_diag_full(
  "E3513", "ERROR", id, "Properties.RepositoryPolicyText",
  "ECR repository policy must have a Statement property",
  "Add a Statement array to the RepositoryPolicyText", ""
) if {
  cfn_rule_active("E3513")
  some id in resources_of_type("AWS::ECR::Repository")
  policy := resolve(id, "Properties.RepositoryPolicyText")
  is_object(policy)
  not policy.Statement
}
