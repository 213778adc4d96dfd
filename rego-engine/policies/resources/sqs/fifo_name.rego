package resources

import rego.v1

violation contains make_diag_at(
  "E2504", "ERROR", queue, "Properties.QueueName",
  sprintf("FIFO queue name '%s' must end with '.fifo'", [name])
) if {
  cfn_rule_active("E2504")
  some queue in resources_of_type("AWS::SQS::Queue")
  true in resolve_all(queue, "Properties.FifoQueue")
  some name in resolve_all(queue, "Properties.QueueName")
  is_string(name)
  not endswith(name, ".fifo")
}
