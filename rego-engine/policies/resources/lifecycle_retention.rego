package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3504", "ERROR", plan, "Properties.BackupPlanRule",
    sprintf("MoveToColdStorageAfterDays (%d) must be less than DeleteAfterDays (%d)", [cold, delete])
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3504")
  some plan in resources_of_type("AWS::Backup::BackupPlan")
  some alternative in known_alternatives(plan, "Properties.BackupPlan.BackupPlanRule")
  is_array(alternative.value)
  some item in alternative.value
  is_object(item)
  lifecycle := object.get(item, "Lifecycle", null)
  is_object(lifecycle)
  cold := object.get(lifecycle, "MoveToColdStorageAfterDays", null)
  delete := object.get(lifecycle, "DeleteAfterDays", null)
  is_number(cold)
  is_number(delete)
  cold >= delete
}

_retention_applies(_, resource) if resource.resourceType != "AWS::RDS::DBInstance"

_retention_applies(name, resource) if {
  resource.resourceType = "AWS::RDS::DBInstance"
  engine := object.get(resource.properties, "Engine", null)
  is_string(engine)
  not startswith(engine, "aurora")
  not has_property(name, "SourceDBInstanceIdentifier")
}

# The first required property some branch leaves out, under each scenario that leaves it out.
_retention_left_out(name, properties) := [first, scenarios] if {
  missing := {i | some i, p in properties; _retention_absent(name, p)}
  count(missing) > 0
  first := min(missing)
  scenarios := _retention_absent_scenarios(name, properties[first])
}

_retention_absent(name, property) if {
  some alternative in value_alternatives(name, concat("", ["Properties.", property]))
  not alternative.present
}

_retention_absent_scenarios(name, property) := [alternative.conditions |
  some alternative in value_alternatives(name, concat("", ["Properties.", property]))
  not alternative.present
]

violation contains with_scenario(make_diag_at(
  "I3013", "INFO", name, "Properties",
  sprintf(
    "'%s' is a required property (The default retention period will delete the data after a pre-defined time. Set an explicit values to avoid data loss on resource)",
    [properties[first]]
  )
), scenario) if {
  cfn_rule_active("I3013")
  some name, resource in input.resources
  properties := data.retention_period_requirements[resource.resourceType]
  _retention_applies(name, resource)
  [first, scenarios] := _retention_left_out(name, properties)
  some scenario in scenarios
}
