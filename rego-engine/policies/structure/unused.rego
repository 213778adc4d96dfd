package structure

import rego.v1

_unused_resources := object.get(input, "resources", {})

_unused_outputs := object.get(input, "outputs", {})

_unused_conditions := object.get(input, "conditions", {})

# The parameters the template references somewhere. The reference graph's edges hold every
# resource's outgoing references as well, so they are read once, here.
_parameter_reference_kinds := {"Ref", "Sub"}

_referenced_parameters contains edge.target if {
  some edge in input.edges
  # A lookup in the set, cheaper than asking whether the kind is in it.
  _parameter_reference_kinds[edge.kind]
}

_referenced_parameters contains sub.variable if {
  some _, resource in _unused_resources
  some sub in resource.simpleSubs
}

_referenced_parameters contains edge.target if {
  some _, output in _unused_outputs
  some edge in object.get(output, "edges", [])
}

_referenced_parameters contains name if {
  some key in ["conditionParamRefs", "paramsReferencedInDefinitions", "globalsParamRefs"]
  some name in input[key]
}

# References cannot be collected completely when a loop is left unexpanded or the Conditions
# section could not be read.
_references_unreadable if {
  some id, _ in _unused_resources
  contains(id, "Fn::ForEach")
}

_references_unreadable if {
  "Conditions" in input.template.rawTopLevelKeys
  count(_unused_conditions) == 0
}

_declares_transform if count(input.template.transforms) > 0

_used_conditions contains resource.condition if {
  some _, resource in _unused_resources
}

_used_conditions contains output.condition if {
  some _, output in _unused_outputs
}

_used_conditions contains name if {
  some name in input.fnIfConditions
}

_used_conditions contains name if {
  some _, resource in _unused_resources
  some name in resource.conditionRefs
}

_used_conditions contains name if {
  some _, output in _unused_outputs
  some name in object.get(output, "conditionRefs", [])
}

# Named by another condition, used or not; naming itself does not count.
_used_conditions contains name if {
  some owner, condition in _unused_conditions
  some name in object.get(condition, "deps", [])
  name != owner
}

violation contains diag if {
  cfn_rule_active("W2001")
  # Asked first: a template without parameters passes the definition over.
  some name, _ in input.parameters
  # Most parameters are referenced: asked first, by a lookup in the set, so that the template
  # wide questions below are asked only of the few that are not.
  not _referenced_parameters[name]
  not _declares_transform
  not _references_unreadable
  msg := sprintf("Parameter '%s' is not referenced anywhere in the template", [name])
  diag := make_diag_at("W2001", "WARN", "", sprintf("Parameters/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("W8001")
  some name, _ in _unused_conditions
  not _used_conditions[name]
  msg := sprintf("Condition '%s' is not used by any resource or Fn::If", [name])
  diag := make_diag_at("W8001", "WARN", "", sprintf("Conditions/%s", [name]), msg)
}

# A macro rewrites the template before the service reads it and may read mappings by name. A
# macro's name is outside the "AWS::" namespace, which only AWS's own transforms use.
_declares_macro_transform if {
  some name in input.template.transforms
  not startswith(name, "AWS::")
}

violation contains diag if {
  cfn_rule_active("W7001")
  # Asked first: a template without mappings passes the definition over.
  some name, _ in input.mappings
  not _declares_macro_transform
  not input.hasDynamicFindinmapName == true
  not name in input.findInMapNames
  msg := sprintf("Mapping '%s' is not referenced by any Fn::FindInMap", [name])
  diag := make_diag_at("W7001", "WARN", "", sprintf("Mappings/%s", [name]), msg)
}
