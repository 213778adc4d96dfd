package resources

import rego.v1

# The (CPU, memory) texts of the sizes Fargate does not offer that the task definition can ask
# for together with Fargate compatibility, each with a scenario that asks for it.
_fargate_invalid_size_scenarios(task) := {[render_value(cpu.value), render_value(memory.value), conditions] |
  some compatibility in _fargate_compatibility_scenarios(task)
  some cpu in resolve_scenarios(task, "Properties.Cpu")
  _scenario_conditions_compatible(task, compatibility.conditions, cpu.conditions)
  merged := object.union(compatibility.conditions, cpu.conditions)
  some memory in resolve_scenarios(task, "Properties.Memory")
  _scenario_conditions_compatible(task, merged, memory.conditions)
  fargate_task_size_is_offered(cpu.value, memory.value) == false
  conditions := object.union(merged, memory.conditions)
}

# The pairs alone, in text order.
_fargate_invalid_sizes(task) := {[entry[0], entry[1]] | some entry in _fargate_invalid_size_scenarios(task)}

# A size one of several parameter values chooses (allowed values, or mapping entries a
# parameter looks up) rather than one the template fixes.
_fargate_size_chosen_by_parameter(task) if resolve_type(task, "Properties.Cpu") == "enum"

_fargate_size_chosen_by_parameter(task) if resolve_type(task, "Properties.Memory") == "enum"

_fargate_size_message(pair) := sprintf("Cpu %s is not compatible with Memory %s for Fargate", pair)

_fargate_size_fix := "Use a valid Fargate CPU/memory combination (e.g., Cpu: 256 with Memory: 512, 1024, or 2048)"

# The context of a pair: the CPU and memory values the message names, each the first value at
# its path that renders as the pair's text.
_fargate_size_context(task, pair) := {key: values[0] |
  some [key, path, text] in [["cpu", "Properties.Cpu", pair[0]], ["memory", "Properties.Memory", pair[1]]]
  values := [alternative.value | some alternative in resolve_scenarios(task, path); render_value(alternative.value) == text]
  count(values) > 0
}

# Sizes the template fixes: one finding per pair, under each scenario that asks for it.
violation contains with_scenario(object.union(
  make_diag_full("E3047", "ERROR", task, "Properties.Cpu", _fargate_size_message(pair), _fargate_size_fix, ""),
  {"extra": _fargate_size_context(task, pair)}
), conditions) if {
  cfn_rule_active("E3047")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  not _fargate_size_chosen_by_parameter(task)
  some [cpu, memory, conditions] in _fargate_invalid_size_scenarios(task)
  pair := [cpu, memory]
}

# Sizes parameters choose: one finding, for the first invalid pair, counting the invalid pairs.
violation contains object.union(
  make_diag_full("E3047", "ERROR", task, "Properties.Cpu", _fargate_size_message(pairs[0]), _fargate_size_fix, ""),
  {"extra": object.union(_fargate_size_context(task, pairs[0]), {"invalidCombinations": count(pairs)})}
) if {
  cfn_rule_active("E3047")
  some task in resources_of_type("AWS::ECS::TaskDefinition")
  _fargate_size_chosen_by_parameter(task)
  pairs := sort(_fargate_invalid_sizes(task))
  count(pairs) > 0
}
