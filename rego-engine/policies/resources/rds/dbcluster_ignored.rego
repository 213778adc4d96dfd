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

violation contains make_diag_at(
  "W3693", "WARN", cluster, concat("", ["Properties.", p]),
  sprintf("'%s' is ignored when EngineMode is 'serverless'", [p])
) if {
  cfn_rule_active("W3693")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  resolve(cluster, "Properties.Engine") in ["aurora-mysql", "aurora-postgresql"]
  resolve(cluster, "Properties.EngineMode") == "serverless"
  some p in ["PerformanceInsightsEnabled", "PerformanceInsightsKmsKeyId", "PerformanceInsightsRetentionPeriod"]
  has_property(cluster, p)
}
