package resources

import rego.v1

# The task definition a service runs, when it names one of the template's resources.
_ecs_service_task_definition(service) := task if {
  task := follow_ref(service, "Properties.TaskDefinition")
  get_resource(task)
}

_ecs_network_mode(task) := object.get(get_resource(task), ["properties", "NetworkMode"], "")

# A Fargate service whose task definition is not in awsvpc mode.
_ecs_fargate_task_outside_awsvpc(service) := task if {
  resolve(service, "Properties.LaunchType") == "FARGATE"
  task := _ecs_service_task_definition(service)
  _ecs_network_mode(task) != "awsvpc"
}

violation contains make_diag_full(
  "E3054", "ERROR", task, "Properties.RequiresCompatibilities",
  sprintf("[%s] does not contain items matching 'FARGATE'", [concat(", ", [sprintf("'%v'", [c]) | some c in compatibilities])]),
  "Add 'FARGATE' to RequiresCompatibilities", ""
) if {
  cfn_rule_active("E3054")
  some service in resources_of_type("AWS::ECS::Service")
  task := _ecs_fargate_task_outside_awsvpc(service)
  has_property(task, "RequiresCompatibilities")
  compatibilities := object.get(get_resource(task), ["properties", "RequiresCompatibilities"], [])
  not "FARGATE" in compatibilities
}

violation contains make_diag_full(
  "E3054", "ERROR", task, "Properties.RequiresCompatibilities",
  "[''] does not contain items matching 'FARGATE'",
  "Add 'FARGATE' to RequiresCompatibilities", ""
) if {
  cfn_rule_active("E3054")
  some service in resources_of_type("AWS::ECS::Service")
  task := _ecs_fargate_task_outside_awsvpc(service)
  not has_property(task, "RequiresCompatibilities")
}

violation contains with_scenario(
  make_diag(
    "E3052", "ERROR", service,
    "NetworkConfiguration required when TaskDefinition NetworkMode is 'awsvpc'"
  ),
  network.conditions
) if {
  cfn_rule_active("E3052")
  some service in resources_of_type("AWS::ECS::Service")
  task := _ecs_service_task_definition(service)
  some network in combined_alternatives([[task, "Properties.NetworkMode"], [service, "Properties.NetworkConfiguration"]])
  network.alternatives[0].value == "awsvpc"
  not network.alternatives[1].present
}
