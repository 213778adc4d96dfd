package structure

import rego.v1

violation contains diag if {
  cfn_rule_active("E3038")
  some id, resource in input.resources
  startswith(resource.resourceType, "AWS::Serverless::")
  not "AWS::Serverless-2016-10-31" in input.template.transforms
  msg := sprintf("Resource type '%s' requires the AWS::Serverless-2016-10-31 transform", [resource.resourceType])
  diag := make_diag("E3038", "ERROR", id, msg)
}
