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

# Whether two scenarios of one resource can hold together: they agree on every condition they
# both set, and the resource can exist under their union.
_scenario_conditions_compatible(name, left, right) if {
  every condition, value in left {
    object.get(right, condition, value) == value
  }
  _resource_scenario_reachable(name, object.union(left, right))
}
