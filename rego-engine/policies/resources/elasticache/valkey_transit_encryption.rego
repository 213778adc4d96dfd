package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3704", "ERROR", id, "Properties.TransitEncryptionEnabled",
    "TransitEncryptionEnabled must be explicitly set when Engine is 'valkey'"
  ),
  group.conditions
) if {
  cfn_rule_active("E3704")
  some id in resources_of_type("AWS::ElastiCache::ReplicationGroup")
  some group in combined_alternatives([[id, "Properties.Engine"], [id, "Properties.TransitEncryptionEnabled"]])
  group.alternatives[0].value == "valkey"
  not group.alternatives[1].present
}
