package resources

import rego.v1

# The properties whose items must be unique. Read from the policy alone, so built once and
# kept across validations: the rule below looks each property up in it.
unique_array_properties := {
  "AvailabilityZones",
  "SecurityGroupIds",
  "SecurityGroups",
  "SubnetIds",
  "Subnets",
  "RequiresCompatibilities",
  "PlacementConstraints",
}

violation contains make_diag_at(
  "W9007", "WARN", name, concat("", ["Properties.", key]),
  sprintf("Array property '%s' contains duplicate values", [key])
) if {
  cfn_rule_active("W9007")
  some name, resource in input.resources
  some key, items in resource.properties
  # Most values are texts or maps: the kind test settles them before the lookup.
  is_array(items)
  unique_array_properties[key]
  count(items) > 1
  not holds_conditional(items)
  identities := [value_identity(name, sprintf("Properties.%s.%d", [key, i])) | some i, _ in items]
  count(identities) == count(items)
  count({x | some x in identities}) < count(identities)
}

# A list that conditions choose (the whole Properties, the list or an item of it under Fn::If):
# each alternative with a repeated item, under the scenario it holds in.
violation contains with_scenario(
  make_diag_at(
    "W9007", "WARN", name, path,
    sprintf("Array property '%s' contains duplicate values", [key])
  ),
  alternative.conditions
) if {
  cfn_rule_active("W9007")
  some name, resource in input.resources
  some key in conditional_property_names(resource, unique_array_properties)
  path := concat("", ["Properties.", key])
  some alternative in chosen_list_alternatives(name, path)
  items := alternative.value
  count({x | some x in items}) < count(items)
}

# Whether a Conditional is in the value as the input writes it, at any depth.
holds_conditional(value) if {
  walk(value, [_, v])
  is_object(v)
  v.__conditional
}

# Whether the whole Properties of the resource is chosen by Fn::If.
properties_chosen_by_condition(resource) if {
  count(resource.properties) == 1
  resource.properties["Fn::If"]
}

# The names among `names` whose value a condition chooses: all of them under a whole-Properties
# Fn::If, otherwise those whose value holds a Conditional.
conditional_property_names(resource, names) := names if properties_chosen_by_condition(resource)

conditional_property_names(resource, names) := {key |
  some key, written in resource.properties
  names[key]
  holds_conditional(written)
} if not properties_chosen_by_condition(resource)
