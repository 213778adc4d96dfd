package intrinsics

import rego.v1

# A mapping counts as defined when the template gives it a value other than false or null.
_mapping_defined(name) if {
  mapping := object.get(input, "mappings", {})[name]
  not mapping in {false, null}
}

violation contains diag if {
  cfn_rule_active("F1012")
  some id
  name := input.resources[id].findInMapRefs[_]
  not _mapping_defined(name)
  diag := make_diag("F1012", "FATAL", id, sprintf("Fn::FindInMap references non-existent mapping '%s'", [name]))
}
