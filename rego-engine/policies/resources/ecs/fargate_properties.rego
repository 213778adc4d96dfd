package resources

import rego.v1

# The reachable scenarios of a task definition in which it requires Fargate compatibility.
_fargate_compatibility_scenarios(task) := [scenario |
  some scenario in resolve_scenarios(task, "Properties.RequiresCompatibilities")
  is_array(scenario.value)
  "FARGATE" in scenario.value
  _resource_scenario_reachable(task, scenario.conditions)
]

_fargate_compatible(task, conditions) if {
  some compatibility in _fargate_compatibility_scenarios(task)
  _scenario_conditions_compatible(task, compatibility.conditions, conditions)
}

# The scenarios (with Fargate) under which `conditions` hold.
_fargate_scenarios(task, conditions) := {object.union(compatibility.conditions, conditions) |
  some compatibility in _fargate_compatibility_scenarios(task)
  _scenario_conditions_compatible(task, compatibility.conditions, conditions)
}

# The values a property takes in the scenarios where the task runs on Fargate, each with
# such a scenario.
_fargate_values(task, path) := {[scenario.value, conditions] |
  some scenario in resolve_scenarios(task, path)
  some conditions in _fargate_scenarios(task, scenario.conditions)
}

# The scenarios with Fargate in which the property is missing.
_fargate_property_missing(task, name) := {conditions |
  some scenario in properties_scenarios(task, [name])
  object.get(scenario.properties, name, null) == null
  some conditions in _fargate_scenarios(task, scenario.conditions)
}

_fargate_cpu_units := "['256', '512', '1024', '2048', '4096', '8192', '16384']"

_fargate_vcpu_sizes := "['0.25', '0.5', '1', '2', '4', '8', '16']"

_fargate_missing := {
  "NetworkMode": ["Fargate requires NetworkMode to be specified as 'awsvpc'", "Set NetworkMode to 'awsvpc'"],
  "Cpu": [
    "Fargate requires Cpu to be specified",
    "Set Cpu to a valid Fargate value (256, 512, 1024, 2048, 4096, 8192, or 16384)",
  ],
  "Memory": ["Fargate requires Memory to be specified", "Set Memory to a valid Fargate value"],
}

_fargate_log_driver_list := sprintf("['%s']", [concat("', '", data.fargate_supported_log_drivers)])

_fargate_log_driver_fix := sprintf("Use '%s'", drivers) if {
  drivers := data.fargate_supported_log_drivers
  count(drivers) == 1
}

_fargate_log_driver_fix := sprintf("Use '%s' or '%s'", drivers) if {
  drivers := data.fargate_supported_log_drivers
  count(drivers) == 2
}

_fargate_log_driver_fix := sprintf("Use '%s', or '%s'", [concat("', '", array.slice(drivers, 0, last)), drivers[last]]) if {
  drivers := data.fargate_supported_log_drivers
  count(drivers) > 2
  last := count(drivers) - 1
}

# Containers of a Fargate task definition whose log driver Fargate does not offer, each under
# the scenarios (with Fargate) in which that driver is chosen. Each container's log driver is
# read on its own, with the conditions it holds.
_fargate_invalid_log_drivers(task) := {[k, driver, conditions] |
  n := most_list_items(task, "Properties.ContainerDefinitions")
  n > 0
  some k in numbers.range(0, n - 1)
  some scenario in resolve_scenarios(task, sprintf("Properties.ContainerDefinitions.%d.LogConfiguration.LogDriver", [k]))
  driver := scenario.value
  is_string(driver)
  not driver in data.fargate_supported_log_drivers
  some conditions in _fargate_scenarios(task, scenario.conditions)
}

violation contains with_scenario(make_diag_full(
  "E3048", "ERROR", task, "Properties.NetworkMode",
  sprintf("Fargate requires NetworkMode 'awsvpc', got '%s'", [mode]),
  "Set NetworkMode to 'awsvpc'", ""
), conditions) if {
  cfn_rule_active("E3048")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some [mode, conditions] in _fargate_values(task, "Properties.NetworkMode")
  is_string(mode)
  mode != "awsvpc"
}

violation contains with_scenario(make_diag_full("E3048", "ERROR", task, "Properties", texts[0], texts[1], ""), conditions) if {
  cfn_rule_active("E3048")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some name, texts in _fargate_missing
  some conditions in _fargate_property_missing(task, name)
}

violation contains with_scenario(make_diag_full(
  "E3048", "ERROR", task, "Properties.Cpu",
  sprintf(
    "Fargate Cpu value %s is not valid. Valid sizes are %s CPU units or %s vCPU.",
    [render_value(cpu), _fargate_cpu_units, _fargate_vcpu_sizes]
  ),
  "Use a valid Fargate Cpu size in CPU units or vCPU", ""
), conditions) if {
  cfn_rule_active("E3048")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some [cpu, conditions] in _fargate_values(task, "Properties.Cpu")
  cpu != null
  fargate_cpu_is_offered(cpu) == false
}

violation contains with_scenario(make_diag_full(
  "E3048", "ERROR", task, "Properties.PlacementConstraints",
  "Fargate does not support PlacementConstraints",
  "Remove PlacementConstraints for Fargate tasks", ""
), conditions) if {
  cfn_rule_active("E3048")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some scenario in properties_scenarios(task, ["PlacementConstraints"])
  object.get(scenario.properties, "PlacementConstraints", null) != null
  some conditions in _fargate_scenarios(task, scenario.conditions)
}

violation contains with_scenario(make_diag_full(
  "E3048", "ERROR", task, sprintf("Properties.ContainerDefinitions.%v.LogConfiguration.LogDriver", [k]),
  sprintf("Fargate does not support log driver '%s'. Supported drivers: %s", [driver, _fargate_log_driver_list]),
  _fargate_log_driver_fix, ""
), conditions) if {
  cfn_rule_active("E3048")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some [k, driver, conditions] in _fargate_invalid_log_drivers(task)
}
