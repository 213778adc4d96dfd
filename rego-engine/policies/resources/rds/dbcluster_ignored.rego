package resources

import rego.v1

violation contains make_diag_at(
  "W3688", "WARN", cluster, "Properties.MasterUsername",
  "MasterUsername is ignored when SnapshotIdentifier is present"
) if {
  cfn_rule_active("W3688")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  has_property(cluster, "SnapshotIdentifier")
  has_property(cluster, "MasterUsername")
  _rds_held_together(cluster, "SnapshotIdentifier", "MasterUsername")
}

# Some reachable scenario holds both properties (opposite branches of one condition never do).
_rds_held_together(cluster, a, b) if {
  some scenario in properties_scenarios(cluster, [a, b])
  object.get(scenario.properties, a, null) != null
  object.get(scenario.properties, b, null) != null
  _resource_scenario_reachable(cluster, scenario.conditions)
}

violation contains make_diag_at(
  "W3689", "WARN", cluster, concat("", ["Properties.", p]),
  sprintf("'%s' is ignored when SourceDBClusterIdentifier is present", [p])
) if {
  cfn_rule_active("W3689")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  has_property(cluster, "SourceDBClusterIdentifier")
  some p in ["MasterUserPassword", "MasterUsername", "StorageEncrypted"]
  has_property(cluster, p)
}

# Each combination of the branches of Engine, EngineMode and the property, judged on its own.
violation contains with_scenario(
  make_diag_at(
    "W3693", "WARN", cluster, concat("", ["Properties.", p]),
    sprintf("'%s' is ignored when EngineMode is 'serverless'", [p])
  ),
  c.conditions
) if {
  cfn_rule_active("W3693")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  some p in ["PerformanceInsightsEnabled", "PerformanceInsightsKmsKeyId", "PerformanceInsightsRetentionPeriod"]
  some c in combined_alternatives([
    [cluster, "Properties.Engine"],
    [cluster, "Properties.EngineMode"],
    [cluster, concat("", ["Properties.", p])]
  ])
  c.alternatives[0].value in ["aurora-mysql", "aurora-postgresql"]
  c.alternatives[1].value == "serverless"
  c.alternatives[2].present
}
