package resources

import rego.v1

# The FIFO setting of a queue in each of its alternatives, [conditions, fifo]: FIFO when
# FifoQueue is the boolean true, standard when it is absent or any other known value; an
# alternative only deployment knows is neither.
_dlq_settings(queue) := [[a.conditions, _dlq_fifo(a)] |
  some a in known_alternatives(queue, "Properties.FifoQueue")
  _dlq_setting_known(a)
]

_dlq_fifo(alternative) := true if {
  alternative.present
  alternative.value == true
} else := false

_dlq_setting_known(alternative) if not alternative.present

_dlq_setting_known(alternative) if alternative.known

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

# Each scenario joining the conditions of the reference, a setting of the source and a
# different setting of the target, that can hold for both queues, with whether the source is
# the FIFO one.
_dlq_mismatches(source, target, conditions) := {[source_fifo, scenario] |
  settings := _dlq_settings(target)
  some [source_conditions, source_fifo] in _dlq_settings(source)
  _scenario_conditions_compatible(source, conditions, source_conditions)
  with_source := object.union(conditions, source_conditions)
  some [target_conditions, target_fifo] in settings
  source_fifo != target_fifo
  _scenario_conditions_compatible(target, with_source, target_conditions)
  scenario := object.union(with_source, target_conditions)
  _resource_scenario_reachable(source, scenario)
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
  some [source_fifo, scenario] in _dlq_mismatches(source, target, conditions)
  source_fifo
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
  some [source_fifo, scenario] in _dlq_mismatches(source, target, conditions)
  not source_fifo
}
