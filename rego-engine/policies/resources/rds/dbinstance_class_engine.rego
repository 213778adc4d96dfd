package resources

import rego.v1

violation contains make_diag_at(
  "E3062", "ERROR", instance, "Properties.DBInstanceClass",
  sprintf("DBInstanceClass '%s' is not valid for Engine '%s' EngineVersion '%s'", [class, engine, version])
) if {
  cfn_rule_active("E3062")
  some instance in resources_of_type("AWS::RDS::DBInstance")
  engine := resolve(instance, "Properties.Engine")
  is_string(engine)
  class := resolve(instance, "Properties.DBInstanceClass")
  is_string(class)
  version := sprintf("%v", [resolve(instance, "Properties.EngineVersion")])
  some block in data.aws_rds_dbinstance_db_instance_class.allOf
  block["if"].properties.Engine.const == engine
  regex.match(block["if"].properties.EngineVersion.pattern, version)
  not class in block.then.properties.DBInstanceClass.enum
}
