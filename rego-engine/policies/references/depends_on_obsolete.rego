package references

import rego.v1

violation contains with_scenario(make_diag_full(
  "W3005", "WARN", id, "DependsOn",
  sprintf("'%s' dependency already enforced by a '%s' at '%s'", [entry, ref.kind, ref.sourcePath]),
  "Remove the DependsOn entry", ""
), _depends_on_target_exists(id, entry)) if {
  cfn_rule_active("W3005")
  some id, resource in input.resources
  is_array(resource.dependsOn)
  some entry in resource.dependsOn
  is_string(entry)
  some ref in resource.outgoingRefs
  ref.kind in {"Ref", "GetAtt", "Sub"}
  ref.target == entry
  # A reference inside an Fn::If branch makes the dependency only when its branch is chosen:
  # only a reference outside every branch makes the entry redundant.
  _depends_on_always_enforced(resource, entry)
  # The entry is redundant only where both resources exist.
  input.resources[entry]
  conditions_compatible(id, entry)
}

_depends_on_always_enforced(resource, entry) if {
  some ref in resource.outgoingRefs
  ref.kind in {"Ref", "GetAtt", "Sub"}
  ref.target == entry
  not ref.conditionContext
}

# The scenario under which the target exists, where the dependent's own condition does not
# already imply it.
_depends_on_target_exists(id, entry) := {} if {
  resource_condition(entry) == null
} else := {} if {
  condition_implies(resource_condition(id), resource_condition(entry))
} else := {resource_condition(entry): true}
