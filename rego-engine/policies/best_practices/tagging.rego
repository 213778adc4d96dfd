package best_practices

import rego.v1

# Whether Tags is there depends only on the branches above it, never on its elements.
# A scenario of a resource's properties that can occur: for a conditional resource, one in
# which the resource exists. Asked with the resource's condition as its record holds it (null
# for none), the same text the model keeps for the resource.
_tagging_scenario_reachable(null, conditions) if is_satisfiable(conditions)

_tagging_scenario_reachable(condition, conditions) if {
  condition != null
  object.get(conditions, condition, true) != false
  is_satisfiable(object.union(conditions, {condition: true}))
}

# The scenarios of the resource that can occur and leave Tags out. An unconditional resource
# whose record has no Tags (or a null one) and whose properties are not one whole Fn::If has a
# single scenario, without conditions, and Tags is out of it: settled from the record, without
# asking the model for the property's branches.
_tagging_left_out(id, condition, tags, whole) := [{}] if {
  condition == null
  tags == null
  whole == null
} else := [alternative.conditions |
  some alternative in value_alternatives(id, "Properties.Tags")
  not alternative.present
  _tagging_scenario_reachable(condition, alternative.conditions)
]

violation contains with_scenario(make_diag_full(
  "I9040", "INFO", id, "Properties.Tags",
  concat("", ["Resource '", id, "' of type '", type, "' supports Tags but none are configured"]),
  "Add Tags to improve resource organization and cost tracking", ""
), scenario) if {
  cfn_rule_active("I9040")
  some id, resource in input.resources
  # Tags written as a list is there in every scenario: only another value may be left out.
  # Asked first, of the record alone.
  properties := resource.properties
  tags := object.get(properties, "Tags", null)
  not is_array(tags)
  # Read from the record once; the type's questions ask the local.
  type := resource.resourceType
  not endswith(type, "::MODULE")
  # Whether the type's schema has Tags: the host's answer is asked for each resource, which
  # costs less than a function's call and memo per resource.
  "Tags" in schema_properties(type)
  some scenario in _tagging_left_out(id, resource.condition, tags, object.get(properties, "Fn::If", null))
}
