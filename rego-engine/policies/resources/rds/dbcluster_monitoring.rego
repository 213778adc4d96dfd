package resources

import rego.v1

_monitoring_message := "MonitoringRoleArn and a MonitoringInterval greater than 0 must be specified together"

_monitoring_interval(cluster) := coerce_to_integer(resolve(cluster, "Properties.MonitoringInterval"))

violation contains make_diag_at("E3689", "ERROR", cluster, "Properties.MonitoringInterval", _monitoring_message) if {
  cfn_rule_active("E3689")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  has_property(cluster, "MonitoringRoleArn")
  _monitoring_interval(cluster) <= 0
}

violation contains make_diag_at("E3689", "ERROR", cluster, "Properties", _monitoring_message) if {
  cfn_rule_active("E3689")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  has_property(cluster, "MonitoringRoleArn")
  not has_property(cluster, "MonitoringInterval")
}

violation contains make_diag_at("E3689", "ERROR", cluster, "Properties", _monitoring_message) if {
  cfn_rule_active("E3689")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  not has_property(cluster, "MonitoringRoleArn")
  _monitoring_interval(cluster) > 0
}
