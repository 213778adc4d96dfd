package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3705", "ERROR", id, "Properties.BatchSize",
    sprintf("BatchSize %d exceeds maximum of 10 for SQS FIFO queue event source", [batch_size])
  ),
  source.conditions
) if {
  cfn_rule_active("E3705")
  some id in resources_of_type("AWS::Lambda::EventSourceMapping")
  queue := follow_ref(id, "Properties.EventSourceArn")
  get_resource(queue).resourceType == "AWS::SQS::Queue"
  some source in combined_alternatives([[queue, "Properties.FifoQueue"], [id, "Properties.BatchSize"]])
  coerce_to_string(source.alternatives[0].value) == "true"
  batch_size := coerce_to_integer(source.alternatives[1].value)
  batch_size > 10
}
