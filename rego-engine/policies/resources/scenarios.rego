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

# The resources or parameters the value at the path refers to, each [target, conditions]: a
# branch that refers to something gives its target under the branch's conditions; a value no
# condition chooses gives what follow_ref gives, under no condition.
_reference_alternatives(id, path) := {[target, {}] | target := follow_ref(id, path)} if {
  _value_unchosen(value_alternatives(id, path))
}

_reference_alternatives(id, path) := {[alternative.ref, alternative.conditions] |
  some alternative in alternatives
  is_string(alternative.ref)
} if {
  alternatives := value_alternatives(id, path)
  not _value_unchosen(alternatives)
}

_value_unchosen(alternatives) if {
  count(alternatives) == 1
  count(alternatives[0].conditions) == 0
}
