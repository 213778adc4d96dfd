package resources

import rego.v1

# The integer of one alternative, or the default where the alternative sets nothing.
_sqs_timeout_or_default(alternative, _) := coerce_to_integer(alternative.value) if alternative.present

_sqs_timeout_or_default(alternative, fallback) := fallback if not alternative.present

violation contains with_scenario(
  make_diag_full(
    "E3505", "ERROR", queue, "Properties.VisibilityTimeout",
    sprintf("Queue visibility timeout (%v) is less than Function timeout (%v) seconds", [vt, ft]),
    "Set the SQS VisibilityTimeout to at least the Lambda function Timeout", ""
  ),
  timeouts.conditions
) if {
  cfn_rule_active("E3505")
  some mapping in resources_of_type("AWS::Lambda::EventSourceMapping")
  function := follow_ref(mapping, "Properties.FunctionName")
  get_resource(function).resourceType = "AWS::Lambda::Function"
  queue := follow_ref(mapping, "Properties.EventSourceArn")
  get_resource(queue).resourceType = "AWS::SQS::Queue"
  some timeouts in combined_alternatives([[queue, "Properties.VisibilityTimeout"], [function, "Properties.Timeout"]])
  vt := _sqs_timeout_or_default(timeouts.alternatives[0], 30)
  ft := _sqs_timeout_or_default(timeouts.alternatives[1], 3)
  vt < ft
}
