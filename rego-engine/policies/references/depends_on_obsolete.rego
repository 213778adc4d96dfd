package references

import rego.v1

violation contains make_diag_full(
  "W3005", "WARN", id, "DependsOn",
  sprintf("'%s' dependency already enforced by a '%s' at '%s'", [entry, ref.kind, ref.sourcePath]),
  "Remove the DependsOn entry", ""
) if {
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
}

_depends_on_always_enforced(resource, entry) if {
  some ref in resource.outgoingRefs
  ref.kind in {"Ref", "GetAtt", "Sub"}
  ref.target == entry
  not ref.conditionContext
}
