package references

import rego.v1

violation contains with_scenario(make_diag_full(
  "W3005", "WARN", id, "DependsOn",
  sprintf("'%s' dependency already enforced by a '%s' at '%s'", [entry, ref.kind, branch.path]),
  "Remove the DependsOn entry", ""
), conditions) if {
  cfn_rule_active("W3005")
  some id, resource in input.resources
  is_array(resource.dependsOn)
  some entry in resource.dependsOn
  is_string(entry)
  some ref in resource.outgoingRefs
  ref.kind in {"Ref", "GetAtt", "Sub"}
  ref.target == entry
  # The entry is redundant only where both resources exist.
  input.resources[entry]
  conditions_compatible(id, entry)
  # A reference inside an Fn::If branch makes the dependency only when its branch is chosen:
  # it makes the entry redundant under the branch's scenario.
  branch := reference_branch(id, ref.sourcePath, object.get(ref, "conditionContext", ""))
  conditions := _depends_on_scenario(branch.conditions, _depends_on_target_exists(id, entry))
}

# The branch's scenario joined with the one under which the target exists (undefined where
# they cannot hold together).
_depends_on_scenario(branch, exists) := branch if {
  count(exists) == 0
} else := joined if {
  every name, truth in exists {
    object.get(branch, name, truth) == truth
  }
  joined := object.union(branch, exists)
  is_satisfiable(joined)
}

# The scenario under which the target exists, where the dependent's own condition does not
# already imply it.
_depends_on_target_exists(id, entry) := {} if {
  resource_condition(entry) == null
} else := {} if {
  condition_implies(resource_condition(id), resource_condition(entry))
} else := {resource_condition(entry): true}
