package resources

import rego.v1

# One finding per combination of the two settings' branches that sets both (opposite branches
# of one condition never do), holding under it.
violation contains with_scenario(
  make_diag_at(
    "W3688", "WARN", cluster, "Properties.MasterUsername",
    "MasterUsername is ignored when SnapshotIdentifier is present"
  ),
  c.conditions
) if {
  cfn_rule_active("W3688")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  has_property(cluster, "SnapshotIdentifier")
  has_property(cluster, "MasterUsername")
  some c in combined_alternatives([[cluster, "Properties.SnapshotIdentifier"], [cluster, "Properties.MasterUsername"]])
  _rds_sets_value(c.alternatives[0])
  _rds_sets_value(c.alternatives[1])
}

# An alternative that sets the property: a value, and not a null written out.
_rds_sets_value(alternative) if {
  alternative.present
  object.get(alternative, "value", "") != null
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
