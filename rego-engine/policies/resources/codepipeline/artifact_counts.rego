package resources

import rego.v1

violation contains make_diag("E3702", "ERROR", id, issue.message) if {
  cfn_rule_active("E3702")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  some issue in pipeline_artifact_count_issues(id).issues
}
