package resources

import rego.v1

_monitoring_message := "MonitoringRoleArn and a MonitoringInterval greater than 0 must be specified together"

# Each combination of the branches of MonitoringRoleArn and MonitoringInterval, judged on its own.
_monitoring_settings contains [cluster, c] if {
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  some c in combined_alternatives([[cluster, "Properties.MonitoringRoleArn"], [cluster, "Properties.MonitoringInterval"]])
}

_monitoring_interval(c) := coerce_to_integer(c.alternatives[1].value)

violation contains with_scenario(
  make_diag_at("E3689", "ERROR", cluster, "Properties.MonitoringInterval", _monitoring_message),
  c.conditions
) if {
  cfn_rule_active("E3689")
  some [cluster, c] in _monitoring_settings
  c.alternatives[0].present
  _monitoring_interval(c) <= 0
}

violation contains with_scenario(make_diag_at("E3689", "ERROR", cluster, "Properties", _monitoring_message), c.conditions) if {
  cfn_rule_active("E3689")
  some [cluster, c] in _monitoring_settings
  c.alternatives[0].present
  not c.alternatives[1].present
}

violation contains with_scenario(make_diag_at("E3689", "ERROR", cluster, "Properties", _monitoring_message), c.conditions) if {
  cfn_rule_active("E3689")
  some [cluster, c] in _monitoring_settings
  not c.alternatives[0].present
  _monitoring_interval(c) > 0
}
