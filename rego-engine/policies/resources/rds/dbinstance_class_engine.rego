package resources

import rego.v1

# Each combination of the branches of Engine, EngineVersion and DBInstanceClass, judged on its own.
violation contains with_scenario(
  make_diag_at(
    "E3062", "ERROR", instance, "Properties.DBInstanceClass",
    sprintf("DBInstanceClass '%s' is not valid for Engine '%s' EngineVersion '%s'", [class, engine, version])
  ),
  c.conditions
) if {
  cfn_rule_active("E3062")
  some instance in resources_of_type("AWS::RDS::DBInstance")
  some c in combined_alternatives([
    [instance, "Properties.Engine"],
    [instance, "Properties.EngineVersion"],
    [instance, "Properties.DBInstanceClass"]
  ])
  engine := c.alternatives[0].value
  is_string(engine)
  class := c.alternatives[2].value
  is_string(class)
  version := sprintf("%v", [c.alternatives[1].value])
  some block in data.aws_rds_dbinstance_db_instance_class.allOf
  block["if"].properties.Engine.const == engine
  regex.match(block["if"].properties.EngineVersion.pattern, version)
  offered := _db_instance_offered_classes(block.then.properties.DBInstanceClass)
  not class in offered
}

# The classes a block offers: its own list, or the list under "$defs" that its "$ref" names
# (the document keeps a list its blocks share once).
_db_instance_offered_classes(schema) := schema.enum if {
  is_array(schema.enum)
} else := classes if {
  startswith(schema["$ref"], "#/$defs/")
  classes := data.aws_rds_dbinstance_db_instance_class["$defs"][trim_prefix(schema["$ref"], "#/$defs/")].enum
  is_array(classes)
}
