package intrinsics

import rego.v1

# A mapping counts as defined when the template gives it a value other than false or null.
_mapping_defined(name) if {
  mapping := object.get(input, "mappings", {})[name]
  not mapping in {false, null}
}

# The scenarios of the resource's uses of the mapping: the branches each use is written in (a use
# outside every Fn::If holds always). A name the model records no use of, as a rule-input
# document written by other means may give, stands for a use outside every branch.
_mapping_use_scenarios(id, name) := [branch.conditions | some branch in branches] if {
  branches := mapping_use_branches(id, name)
} else := [{}]

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F1012")
  some id
  name := input.resources[id].findInMapRefs[_]
  not _mapping_defined(name)
  some conditions in _mapping_use_scenarios(id, name)
  diag := make_diag("F1012", "FATAL", id, sprintf("Fn::FindInMap references non-existent mapping '%s'", [name]))
}
