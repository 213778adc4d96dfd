package resources

import rego.v1

violation contains make_diag("E3701", "ERROR", id, issue.message) if {
  cfn_rule_active("E3701")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  some issue in pipeline_artifacts(id).issues
}
