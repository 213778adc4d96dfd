package resources

import rego.v1

violation contains make_diag_full(
  "E3501", "ERROR", queue, "Properties.QueueName",
  sprintf("FIFO queue name '%s' must end with '.fifo'", [name]),
  "Append .fifo to the queue name", ""
) if {
  cfn_rule_active("E3501")
  some queue in resources_of_type("AWS::SQS::Queue")
  some p in _property_scenarios(queue, ["FifoQueue", "QueueName"])
  p.FifoQueue = true
  name := p.QueueName
  is_string(name)
  not endswith(name, ".fifo")
}

violation contains make_diag_full(
  "E3501", "ERROR", queue, "Properties.QueueName",
  sprintf("Non-FIFO queue name '%s' must not end with '.fifo'", [name]),
  "Remove .fifo suffix or set FifoQueue to true", ""
) if {
  cfn_rule_active("E3501")
  some queue in resources_of_type("AWS::SQS::Queue")
  some p in _property_scenarios(queue, ["FifoQueue", "QueueName"])
  name := p.QueueName
  is_string(name)
  endswith(name, ".fifo")
  # A standard queue stated as such ("false" written as text included).
  coerce_to_bool(p.FifoQueue) == false
}
