package resources

import rego.v1

# The condition scenarios under which a queue is FIFO (FifoQueue the boolean true).
_dlq_fifo_scenarios(queue) := [s.conditions |
  some s in resolve_scenarios(queue, "Properties.FifoQueue")
  s.value = true
]

# Each dead-letter reference between two queues, with the conditions it stands under.
_dlq_pairs contains [source, target, branch.conditions] if {
  # Asked first: a template without queues passes the definition over.
  some source in resources_of_type("AWS::SQS::Queue")
  some edge in input.resources[source].outgoingRefs
  # A reference written in a branch is read at its path without the branch steps, under the
  # branch's conditions.
  branch := reference_branch(source, edge.sourcePath, object.get(edge, "conditionContext", ""))
  contains(branch.path, "RedrivePolicy.deadLetterTargetArn")
  target := edge.target
  input.resources[target].resourceType == "AWS::SQS::Queue"
}

# The scenarios joining `base` with one under which the queue is FIFO, each that can hold.
_dlq_fifo_under(queue, base) := {object.union(base, fifo) |
  some fifo in _dlq_fifo_scenarios(queue)
  _scenario_conditions_compatible(queue, base, fifo)
}

# Each scenario under which, within the conditions of the reference, `fifo` is FIFO and no FIFO
# setting of `other` can hold with it.
_dlq_mismatches(fifo, other, conditions) := {scenario |
  some scenario in _dlq_fifo_under(fifo, conditions)
  count(_dlq_fifo_under(other, scenario)) == 0
}

violation contains with_scenario(
  make_diag_at(
    "E3502", "ERROR", source, "Properties.RedrivePolicy",
    "Source queue type 'FIFO' does not match destination queue type 'standard'"
  ),
  scenario
) if {
  cfn_rule_active("E3502")
  some [source, target, conditions] in _dlq_pairs
  some scenario in _dlq_mismatches(source, target, conditions)
}

violation contains with_scenario(
  make_diag_at(
    "E3502", "ERROR", source, "Properties.RedrivePolicy",
    "Source queue type 'standard' does not match destination queue type 'FIFO'"
  ),
  scenario
) if {
  cfn_rule_active("E3502")
  some [source, target, conditions] in _dlq_pairs
  some scenario in _dlq_mismatches(target, source, conditions)
}
