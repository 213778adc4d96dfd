package best_practices

import rego.v1

# Whether Tags is there depends only on the branches above it, never on its elements.
# A scenario of a resource's properties that can occur: for a conditional resource, one in
# which the resource exists.
_tagging_scenario_reachable(id, conditions) if {
  resource_condition(id) == null
  is_satisfiable(conditions)
}

_tagging_scenario_reachable(id, conditions) if {
  condition := resource_condition(id)
  condition != null
  object.get(conditions, condition, true) != false
  is_satisfiable(object.union(conditions, {condition: true}))
}

# Whether a type's schema has Tags, looked up once per type.
_tagging_type_has_tags(type) if "Tags" in schema_properties(type)

violation contains make_diag_full(
  "I9040", "INFO", id, "Properties.Tags",
  sprintf("Resource '%s' of type '%s' supports Tags but none are configured", [id, resource.resourceType]),
  "Add Tags to improve resource organization and cost tracking", ""
) if {
  cfn_rule_active("I9040")
  some id, resource in object.get(input, "resources", {})
  # Tags written as a list is there in every scenario: only another value may be left out.
  # Asked first, of the record alone.
  # Read by reference: a record without properties or Tags leaves it undefined, as null is no list.
  not is_array(resource.properties.Tags)
  not endswith(resource.resourceType, "::MODULE")
  _tagging_type_has_tags(resource.resourceType)
  some branch in property_presence(id, "Tags")
  not branch.present
  _tagging_scenario_reachable(id, branch.conditions)
}
