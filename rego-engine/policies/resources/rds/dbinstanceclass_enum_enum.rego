package resources

import rego.v1

_rds_engine_properties(name) := {key: value |
  some key in ["Engine", "LicenseModel"]
  value := resolve(name, concat("", ["Properties.", key]))
  is_string(value)
}

violation contains make_diag_full("E3025", "ERROR", instance, "Properties.DBInstanceClass", message, "", "") if {
  cfn_rule_active("E3025")
  some instance in resources_of_type("AWS::RDS::DBInstance")
  value := resolve(instance, "Properties.DBInstanceClass")
  is_string(value)
  message := region_conditional_invalid(
    data.aws_rds_dbinstance_dbinstanceclass_enum, "DBInstanceClass", true, value,
    _rds_engine_properties(instance)
  )
}

violation contains make_diag_full("E3694", "ERROR", cluster, "Properties.DBClusterInstanceClass", message, "", "") if {
  cfn_rule_active("E3694")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  value := resolve(cluster, "Properties.DBClusterInstanceClass")
  is_string(value)
  message := region_conditional_invalid(
    data.aws_rds_dbcluster_dbclusterinstanceclass_enum, "DBClusterInstanceClass", false, value,
    _rds_engine_properties(cluster)
  )
}
