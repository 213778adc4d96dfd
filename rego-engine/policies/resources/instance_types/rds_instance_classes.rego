package resources

import rego.v1

# The class and the settings the documents key on (Engine, LicenseModel) are read together, one
# combination of their branches at a time, and a finding holds under its combination.
_rds_class_combinations(id, class_path) := combined_alternatives([
  [id, class_path],
  [id, "Properties.Engine"],
  [id, "Properties.LicenseModel"],
])

# The text one alternative holds: its value, or the first allowed value of a parameter.
_rds_alternative_text(alternative) := alternative.value if is_string(alternative.value)

_rds_alternative_text(alternative) := alternative.candidate if {
  not is_string(object.get(alternative, "value", null))
  is_string(alternative.candidate)
}

# What a setting gives the documents: its text, or true where it is set to a value without one.
_rds_setting(alternative) := _rds_alternative_text(alternative)

_rds_setting(alternative) := true if {
  alternative.present
  object.get(alternative, "value", "") != null
  not _rds_alternative_text(alternative)
}

_rds_engine_settings(combination) := {key: setting |
  some i, key in ["Engine", "LicenseModel"]
  setting := _rds_setting(combination.alternatives[i + 1])
}

violation contains with_scenario(
  make_diag_full("E3025", "ERROR", instance, "Properties.DBInstanceClass", message, "", ""),
  c.conditions
) if {
  cfn_rule_active("E3025")
  some instance in resources_of_type("AWS::RDS::DBInstance")
  some c in _rds_class_combinations(instance, "Properties.DBInstanceClass")
  value := _rds_alternative_text(c.alternatives[0])
  message := region_conditional_invalid(
    data.aws_rds_dbinstance_dbinstanceclass_enum, "DBInstanceClass", true, value,
    _rds_engine_settings(c)
  )
}

violation contains with_scenario(
  make_diag_full("E3694", "ERROR", cluster, "Properties.DBClusterInstanceClass", message, "", ""),
  c.conditions
) if {
  cfn_rule_active("E3694")
  some cluster in resources_of_type("AWS::RDS::DBCluster")
  some c in _rds_class_combinations(cluster, "Properties.DBClusterInstanceClass")
  value := _rds_alternative_text(c.alternatives[0])
  message := region_conditional_invalid(
    data.aws_rds_dbcluster_dbclusterinstanceclass_enum, "DBClusterInstanceClass", false, value,
    _rds_engine_settings(c)
  )
}
