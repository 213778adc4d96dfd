package resources

import rego.v1

_dlq_is_fifo(queue) if resolve(queue, "Properties.FifoQueue") == true

_dlq_pairs contains [source, target] if {
  some source, resource in input.resources
  resource.resourceType == "AWS::SQS::Queue"
  some edge in object.get(resource, "outgoingRefs", [])
  contains(edge.sourcePath, "RedrivePolicy.deadLetterTargetArn")
  target := edge.target
  input.resources[target].resourceType == "AWS::SQS::Queue"
}

violation contains make_diag_at(
  "E3502", "ERROR", source, "Properties.RedrivePolicy",
  "Source queue type 'FIFO' does not match destination queue type 'standard'"
) if {
  cfn_rule_active("E3502")
  some [source, target] in _dlq_pairs
  _dlq_is_fifo(source)
  not _dlq_is_fifo(target)
}

violation contains make_diag_at(
  "E3502", "ERROR", source, "Properties.RedrivePolicy",
  "Source queue type 'standard' does not match destination queue type 'FIFO'"
) if {
  cfn_rule_active("E3502")
  some [source, target] in _dlq_pairs
  not _dlq_is_fifo(source)
  _dlq_is_fifo(target)
}
