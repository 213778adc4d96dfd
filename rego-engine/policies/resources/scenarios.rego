package resources

import rego.v1

# Whether a resource can exist under a condition assignment (condition name to boolean): a
# resource without a Condition whenever the assignment can hold; a conditional one when the
# assignment leaves its condition true (or unset) and can hold with it set to true.
_resource_scenario_reachable(name, conditions) if {
  object.get(input.resources, [name, "condition"], "") in {"", null}
  is_satisfiable(conditions)
}

_resource_scenario_reachable(name, conditions) if {
  condition := object.get(input.resources, [name, "condition"], "")
  not condition in {"", null}
  object.get(conditions, condition, true) != false
  is_satisfiable(object.union(conditions, {condition: true}))
}

# The named properties of a resource in each condition scenario that can occur: one object per
# scenario holding the properties set in it. Properties read together are judged together, so
# branches of different conditions pair only when their conditions can hold at once.
_property_scenarios(name, properties) := [s.properties |
  some s in properties_scenarios(name, properties)
  _resource_scenario_reachable(name, s.conditions)
]

# Whether two scenarios of one resource can hold together: they agree on every condition they
# both set, and the resource can exist under their union.
_scenario_conditions_compatible(name, left, right) if {
  every condition, value in left {
    object.get(right, condition, value) == value
  }
  _resource_scenario_reachable(name, object.union(left, right))
}
