package resources

import rego.v1

# Each finding holds under the scenario its alternative is found in: a record type chosen by
# Fn::If is named only where it is chosen.
_alias_scenarios(name, properties) := [s |
  some s in properties_scenarios(name, properties)
  _route53_scenario_reachable(name, s.conditions)
]

violation contains with_scenario(
  make_diag_at("E3029", "ERROR", name, "Properties.TTL", "TTL must not be set when AliasTarget is specified"),
  s.conditions
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some s in _alias_scenarios(name, ["AliasTarget", "TTL"])
  object.get(s.properties, "AliasTarget", null) != null
  object.get(s.properties, "TTL", null) != null
}

violation contains with_scenario(
  make_diag_at(
    "E3029", "ERROR", name, "Properties.AliasTarget",
    sprintf("AliasTarget cannot be used with record type '%s'", [record_type])
  ),
  s.conditions
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some s in _alias_scenarios(name, ["AliasTarget", "Type"])
  object.get(s.properties, "AliasTarget", null) != null
  record_type := object.get(s.properties, "Type", null)
  record_type in ["NS", "SOA"]
}
