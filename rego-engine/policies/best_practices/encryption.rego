package best_practices

import rego.v1

_rds_encryption_fields := [
  "Engine", "StorageEncrypted", "DBClusterIdentifier", "DBSnapshotIdentifier",
  "DBClusterSnapshotIdentifier", "SourceDBInstanceIdentifier", "SourceDbiResourceId",
  "SourceDBInstanceAutomatedBackupsArn", "SourceDBClusterIdentifier", "DBSecurityGroups"
]

# Properties that make the instance take its encryption from a cluster, a snapshot or a source
# instance, or that rule the encryption setting out.
_rds_encryption_sources := [
  "DBClusterIdentifier", "DBClusterSnapshotIdentifier", "SourceDBInstanceIdentifier",
  "SourceDbiResourceId", "SourceDBInstanceAutomatedBackupsArn", "SourceDBClusterIdentifier",
  "DBSecurityGroups"
]

_rds_encryption_inherited(properties) if {
  some key in _rds_encryption_sources
  object.get(properties, key, null) != null
}

_rds_encryption_inherited(properties) if {
  not object.get(properties, "DBSnapshotIdentifier", null) in {null, ""}
}

_rds_storage_unencrypted(engine, properties) if {
  not startswith(engine, "custom-")
  object.get(properties, "StorageEncrypted", null) == null
}

_rds_storage_unencrypted(_, properties) if {
  encrypted := object.get(properties, "StorageEncrypted", null)
  encrypted != null
  coerce_to_bool(encrypted) == false
}

# Each scenario at fault gives the finding under its own conditions.
violation contains with_scenario(
  make_diag_full(
    "W9008", "WARN", id, "Properties.StorageEncrypted",
    "RDS instance should have StorageEncrypted set to true", "Set StorageEncrypted to true", ""
  ),
  scenario.conditions
) if {
  cfn_rule_active("W9008")
  some id in resources_of_type("AWS::RDS::DBInstance")
  some scenario in properties_scenarios(id, _rds_encryption_fields)
  is_satisfiable(scenario.conditions)
  engine := object.get(scenario.properties, "Engine", null)
  is_string(engine)
  not startswith(lower(engine), "aurora")
  not _rds_encryption_inherited(scenario.properties)
  _rds_storage_unencrypted(lower(engine), scenario.properties)
}

violation contains make_diag_full(
  "W9011", "WARN", id, "Properties.PubliclyAccessible",
  "RDS instance has PubliclyAccessible set to true - consider restricting access",
  "Set PubliclyAccessible to false", ""
) if {
  cfn_rule_active("W9011")
  some id in resources_of_type("AWS::RDS::DBInstance")
  # Only a value the template fixes: a condition's choice or a parameter's allowed values are
  # not judged.
  resolve_type(id, "Properties.PubliclyAccessible") in {"boolean", "number", "string"}
  coerce_to_bool(resolve(id, "Properties.PubliclyAccessible")) == true
}
