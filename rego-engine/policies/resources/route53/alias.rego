package resources

import rego.v1

_alias_scenarios(name, properties) := [s.properties |
  some s in properties_scenarios(name, properties)
  _route53_scenario_reachable(name, s.conditions)
]

violation contains make_diag_at(
  "E3029", "ERROR", name, "Properties.TTL", "TTL must not be set when AliasTarget is specified"
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some properties in _alias_scenarios(name, ["AliasTarget", "TTL"])
  object.get(properties, "AliasTarget", null) != null
  object.get(properties, "TTL", null) != null
}

violation contains make_diag_at(
  "E3029", "ERROR", name, "Properties.AliasTarget",
  sprintf("AliasTarget cannot be used with record type '%s'", [record_type])
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some properties in _alias_scenarios(name, ["AliasTarget", "Type"])
  object.get(properties, "AliasTarget", null) != null
  record_type := object.get(properties, "Type", null)
  record_type in ["NS", "SOA"]
}
