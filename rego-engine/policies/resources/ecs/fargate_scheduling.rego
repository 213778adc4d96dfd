package resources

import rego.v1

# Each scenario of the two settings is judged on its own, and its finding holds under it.
violation contains with_scenario(
  make_diag_full(
    "E3044", "ERROR", id, "Properties.SchedulingStrategy",
    "Fargate launch type does not support DAEMON scheduling strategy",
    "Use REPLICA scheduling strategy with Fargate", ""
  ),
  s.conditions
) if {
  cfn_rule_active("E3044")
  some id in resources_of_type("AWS::ECS::Service")
  some s in properties_scenarios(id, ["LaunchType", "SchedulingStrategy"])
  _resource_scenario_reachable(id, s.conditions)
  s.properties.LaunchType = "FARGATE"
  s.properties.SchedulingStrategy = "DAEMON"
}
