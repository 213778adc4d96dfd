package resources

import rego.v1

violation contains make_diag_full(
  "E3044", "ERROR", id, "Properties.SchedulingStrategy",
  "Fargate launch type does not support DAEMON scheduling strategy",
  "Use REPLICA scheduling strategy with Fargate", ""
) if {
  cfn_rule_active("E3044")
  some id in resources_of_type("AWS::ECS::Service")
  some p in _property_scenarios(id, ["LaunchType", "SchedulingStrategy"])
  p.LaunchType = "FARGATE"
  p.SchedulingStrategy = "DAEMON"
}
