package resources

import rego.v1

# A queue name is judged against the FifoQueue setting of the same scenario: a name chosen
# under one condition is not held to a FIFO setting that only the opposite condition gives,
# and the finding holds under the conditions that chose both.
violation contains with_scenario(
  make_diag_at(
    "E2504", "ERROR", queue, "Properties.QueueName",
    sprintf("FIFO queue name '%s' must end with '.fifo'", [name])
  ),
  object.union(fifo.conditions, named.conditions)
) if {
  cfn_rule_active("E2504")
  some queue in resources_of_type("AWS::SQS::Queue")
  some fifo in resolve_scenarios(queue, "Properties.FifoQueue")
  fifo.value = true
  some named in resolve_scenarios(queue, "Properties.QueueName")
  name := named.value
  is_string(name)
  not endswith(name, ".fifo")
  _scenario_conditions_compatible(queue, fifo.conditions, named.conditions)
}
