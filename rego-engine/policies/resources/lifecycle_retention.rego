package resources

import rego.v1

# The scenarios under which the resource leaves the property out (absent, or AWS::NoValue in a
# branch). A value that only deployment determines is set explicitly and satisfies the rule.
_retention_absent_scenarios(name, resource, property) := [alternative.conditions |
  some alternative in value_alternatives(name, concat("", ["Properties.", property]))
  not alternative.present
] if resource.resourceType != "AWS::RDS::DBInstance"

# A database instance is read together with its engine and replica source: one that takes its
# backups elsewhere (an Aurora member, a read replica, an engine not known as a text) leaves
# nothing out.
_retention_absent_scenarios(name, resource, property) := [c.conditions |
  some c in combined_alternatives([
    [name, "Properties.Engine"],
    [name, "Properties.SourceDBInstanceIdentifier"],
    [name, concat("", ["Properties.", property])],
  ])
  engine := object.get(c.alternatives[0], "value", null)
  is_string(engine)
  not startswith(engine, "aurora")
  not c.alternatives[1].present
  not c.alternatives[2].present
] if {
  resource.resourceType == "AWS::RDS::DBInstance"
  # A replica source written as null still marks a read replica.
  object.get(resource.properties, "SourceDBInstanceIdentifier", 0) != null
}

_retention_absent_scenarios(name, resource, _) := [] if {
  resource.resourceType == "AWS::RDS::DBInstance"
  object.get(resource.properties, "SourceDBInstanceIdentifier", 0) == null
}

# The first required property some branch leaves out, under each scenario that leaves it out.
_retention_left_out(name, resource, properties) := [first, scenarios] if {
  missing := {i | some i, p in properties; count(_retention_absent_scenarios(name, resource, p)) > 0}
  count(missing) > 0
  first := min(missing)
  scenarios := _retention_absent_scenarios(name, resource, properties[first])
}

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
  [first, scenarios] := _retention_left_out(name, resource, properties)
  some scenario in scenarios
}
