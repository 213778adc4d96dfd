package resources

import rego.v1

# Per image scenario, the first excluded property it sets, under that scenario.
violation contains with_scenario(
  make_diag_at(
    "E3685", "ERROR", id, sprintf("Properties.%s", [present[0]]),
    "Container image functions cannot specify Handler, Runtime, or Layers properties"
  ),
  s.conditions
) if {
  cfn_rule_active("E3685")
  some id in resources_of_type("AWS::Lambda::Function")
  some s in properties_scenarios(id, array.concat(["PackageType"], data.lambda_image_excluded_properties))
  _resource_scenario_reachable(id, s.conditions)
  p := s.properties
  p.PackageType = "Image"
  present := [name |
    some name in data.lambda_image_excluded_properties
    object.get(p, name, null) != null
  ]
  count(present) > 0
}
