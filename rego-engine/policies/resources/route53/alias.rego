package resources

import rego.v1

violation contains with_scenario(
  make_diag_at("E3029", "ERROR", name, "Properties.TTL", "TTL must not be set when AliasTarget is specified"),
  c.conditions
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some c in combined_alternatives([[name, "Properties.AliasTarget"], [name, "Properties.TTL"]])
  c.alternatives[0].present
  c.alternatives[1].present
}

violation contains with_scenario(
  make_diag_at(
    "E3029", "ERROR", name, "Properties.AliasTarget",
    sprintf("AliasTarget cannot be used with record type '%s'", [record_type])
  ),
  c.conditions
) if {
  cfn_rule_active("E3029")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some c in combined_alternatives([[name, "Properties.AliasTarget"], [name, "Properties.Type"]])
  c.alternatives[0].present
  record_type := c.alternatives[1].value
  record_type in ["NS", "SOA"]
}
