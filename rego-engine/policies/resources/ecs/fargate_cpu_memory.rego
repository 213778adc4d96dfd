package resources

import rego.v1

violation contains make_diag_full(
  "E3047", "ERROR", task, "Properties.Cpu",
  sprintf("Cpu %s is not compatible with Memory %s for Fargate", [render_value(cpu.value), render_value(memory.value)]),
  "Use a valid Fargate CPU/memory combination (e.g., Cpu: 256 with Memory: 512, 1024, or 2048)", ""
) if {
  cfn_rule_active("E3047")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  some compatibility in _fargate_compatibility_scenarios(task)
  some cpu in resolve_scenarios(task, "Properties.Cpu")
  _scenario_conditions_compatible(task, compatibility.conditions, cpu.conditions)
  merged := object.union(compatibility.conditions, cpu.conditions)
  some memory in resolve_scenarios(task, "Properties.Memory")
  _scenario_conditions_compatible(task, merged, memory.conditions)
  fargate_task_size_is_offered(cpu.value, memory.value) == false
}
