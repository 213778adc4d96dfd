package references

import rego.v1

violation contains make_diag_related(
  "W2503", "WARN", id, ref.sourcePath,
  sprintf(
    "Resource '%s' (condition '%s') references '%s' (condition '%s'), but these conditions are mutually exclusive - this reference will always fail",
    [id, source_condition, ref.target, target_condition]
  ),
  [{
    "resource": ref.target,
    "path": "",
    "message": sprintf("Conditional resource '%s' (condition '%s')", [ref.target, target_condition]),
  }]
) if {
  cfn_rule_active("W2503")
  some id, resource in input.resources
  # The condition as the resource's record holds it, the same text the model answers: most
  # resources have none, and are settled without a host call.
  source_condition := resource.condition
  source_condition != null
  # Every kind of reference fails when its target is never created, a DependsOn entry included.
  some ref in resource.outgoingRefs
  input.resources[ref.target]
  target_condition := resource_condition(ref.target)
  target_condition != null
  target_condition != source_condition
  not condition_implies(source_condition, target_condition)
  not conditions_compatible(id, ref.target)
}

violation contains make_diag_full(
  "W2502", "WARN", id, "DependsOn",
  sprintf(
    "Resource '%s' has DependsOn '%s' which is conditional (condition '%s'), but '%s' does not have a matching condition",
    [id, entry, entry_condition, id]
  ),
  sprintf("Add Condition: %s to resource '%s'", [entry_condition, id]), ""
) if {
  cfn_rule_active("W2502")
  some id
  entry := input.resources[id].dependsOn[_]
  input.resources[entry]
  entry_condition := resource_condition(entry)
  entry_condition != null
  not condition_implies(resource_condition(id), entry_condition)
}
