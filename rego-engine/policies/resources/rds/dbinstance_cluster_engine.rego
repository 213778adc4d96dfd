package resources

import rego.v1

violation contains with_scenario(
  make_diag_related(
    "E3707", "ERROR", id, "Properties.Engine",
    sprintf("DBInstance Engine '%s' does not match DBCluster Engine '%s'", [engine, cluster_engine]),
    [{"resource": cluster, "path": "Properties.Engine", "message": "cluster engine"}]
  ),
  engines.conditions
) if {
  cfn_rule_active("E3707")
  some id in resources_of_type("AWS::RDS::DBInstance")
  cluster := follow_ref(id, "Properties.DBClusterIdentifier")
  some engines in combined_alternatives([[id, "Properties.Engine"], [cluster, "Properties.Engine"]])
  engine := engines.alternatives[0].value
  cluster_engine := engines.alternatives[1].value
  is_string(engine)
  is_string(cluster_engine)
  engine != cluster_engine
}
