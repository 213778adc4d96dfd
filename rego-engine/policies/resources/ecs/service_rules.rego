package resources

import rego.v1

# The task definition a service runs, when it names one of the template's resources.
_ecs_service_task_definition(service) := task if {
  task := follow_ref(service, "Properties.TaskDefinition")
  get_resource(task)
}

# The service's LaunchType, the task's NetworkMode, its RequiresCompatibilities and each item of
# that list at its authored position, read together.
_ecs_fargate_reads(service, task) := array.concat(
  [[service, "Properties.LaunchType"], [task, "Properties.NetworkMode"], [task, "Properties.RequiresCompatibilities"]],
  [[task, sprintf("Properties.RequiresCompatibilities.%d", [i])] | some i in list_positions(task, "Properties.RequiresCompatibilities")]
)

_ecs_listed_compatibilities(strings) := "['']" if count(strings) == 0

_ecs_listed_compatibilities(strings) := sprintf("[%s]", [concat(", ", [sprintf("'%s'", [c]) | some c in strings])]) if {
  count(strings) > 0
}

# Each combination of their branches that can hold is judged on its own: a Fargate service whose
# task is not in awsvpc mode and lists no FARGATE compatibility.
violation contains with_scenario(
  make_diag_full(
    "E3054", "ERROR", task, "Properties.RequiresCompatibilities",
    sprintf("%s does not contain items matching 'FARGATE'", [_ecs_listed_compatibilities(strings)]),
    "Add 'FARGATE' to RequiresCompatibilities", ""
  ),
  c.conditions
) if {
  cfn_rule_active("E3054")
  some service in resources_of_type("AWS::ECS::Service")
  task := _ecs_service_task_definition(service)
  some c in combined_alternatives(_ecs_fargate_reads(service, task))
  c.alternatives[0].value == "FARGATE"
  not c.alternatives[1].value == "awsvpc"
  strings := [item.value | some i, item in c.alternatives; i > 2; is_string(item.value)]
  not "FARGATE" in strings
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
