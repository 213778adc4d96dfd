package resources

import rego.v1

# Each scenario of the two settings is judged on its own, and its finding holds under it.
_sqs_queue_scenarios(queue) := [s |
  some s in properties_scenarios(queue, ["FifoQueue", "QueueName"])
  _resource_scenario_reachable(queue, s.conditions)
]

violation contains with_scenario(
  make_diag_full(
    "E3501", "ERROR", queue, "Properties.QueueName",
    sprintf("FIFO queue name '%s' must end with '.fifo'", [name]),
    "Append .fifo to the queue name", ""
  ),
  s.conditions
) if {
  cfn_rule_active("E3501")
  some queue in resources_of_type("AWS::SQS::Queue")
  some s in _sqs_queue_scenarios(queue)
  p := s.properties
  p.FifoQueue = true
  name := p.QueueName
  is_string(name)
  not endswith(name, ".fifo")
}

violation contains with_scenario(
  make_diag_full(
    "E3501", "ERROR", queue, "Properties.QueueName",
    sprintf("Non-FIFO queue name '%s' must not end with '.fifo'", [name]),
    "Remove .fifo suffix or set FifoQueue to true", ""
  ),
  s.conditions
) if {
  cfn_rule_active("E3501")
  some queue in resources_of_type("AWS::SQS::Queue")
  some s in _sqs_queue_scenarios(queue)
  p := s.properties
  name := p.QueueName
  is_string(name)
  endswith(name, ".fifo")
  # A standard queue stated as such ("false" written as text included).
  coerce_to_bool(p.FifoQueue) == false
}
