package resources

import rego.v1

violation contains make_diag_full(
  "E3505", "ERROR", queue, "Properties.VisibilityTimeout",
  sprintf("Queue visibility timeout (%v) is less than Function timeout (%v) seconds", [vt, ft]),
  "Set the SQS VisibilityTimeout to at least the Lambda function Timeout", ""
) if {
  cfn_rule_active("E3505")
  some mapping in resources_of_type("AWS::Lambda::EventSourceMapping")
  function := follow_ref(mapping, "Properties.FunctionName")
  f := get_resource(function)
  f.resourceType = "AWS::Lambda::Function"
  queue := follow_ref(mapping, "Properties.EventSourceArn")
  q := get_resource(queue)
  q.resourceType = "AWS::SQS::Queue"
  ft := coerce_to_integer(object.get(f.properties, "Timeout", 3))
  vt := coerce_to_integer(object.get(q.properties, "VisibilityTimeout", 30))
  vt < ft
}
