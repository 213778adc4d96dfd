package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3663", "ERROR", id, "Properties.Environment.Variables",
    sprintf("Environment variable '%s' is a Lambda reserved key", [key])
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3663")
  some id in resources_of_type("AWS::Lambda::Function")
  # Each reserved name is asked for where it would sit, so every branch that sets it is read,
  # whatever else the branch holds.
  may_hold_property(id, "Environment")
  some key in data.lambda_reserved_environment_keys
  some alternative in value_alternatives(id, sprintf("Properties.Environment.Variables.%s", [key]))
  alternative.present
}
