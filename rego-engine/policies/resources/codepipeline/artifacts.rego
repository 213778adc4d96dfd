package resources

import rego.v1

# An issue of stages that conditions choose carries the scenario it holds in.
violation contains with_scenario(make_diag("E3701", "ERROR", id, issue.message), object.get(issue, "conditions", {})) if {
  cfn_rule_active("E3701")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  some issue in pipeline_artifacts(id).issues
}
