package best_practices

import rego.v1

violation contains make_diag_full(
  "W2010", "WARN", id, ref.sourcePath,
  sprintf("Don't use 'NoEcho' parameter '%s' in resource metadata", [ref.target]),
  "Move the parameter reference out of Metadata or remove NoEcho", ""
) if {
  cfn_rule_active("W2010")
  # Most templates have no NoEcho parameter, and then no reference needs to be read.
  _has_noecho_parameter
  some id, resource in input.resources
  some ref in resource.outgoingRefs
  ref.kind = "Ref"
  startswith(ref.sourcePath, "Metadata")
  object.get(object.get(input, "parameters", {}), ref.target, {}).noEcho == true
}

_has_noecho_parameter if {
  some _, param in input.parameters
  param.noEcho = true
}
