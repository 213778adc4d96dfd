package resources

import rego.v1

# The literal schedule expressions of EventBridge rules: each value a condition can give, a
# branch written as a function or a Ref exempt as the value written directly is.
_schedule_expressions contains [id, alternative] if {
  some id in resources_of_type("AWS::Events::Rule")
  not is_from_parameter(id, "Properties.ScheduleExpression")
  not is_from_intrinsic(id, "Properties.ScheduleExpression")
  some alternative in value_alternatives(id, "Properties.ScheduleExpression")
  not alternative.intrinsic
  is_string(alternative.value)
}

violation contains with_scenario(
  make_diag_at("E3027", "ERROR", id, "Properties.ScheduleExpression", message),
  alternative.conditions
) if {
  cfn_rule_active("E3027")
  some [id, alternative] in _schedule_expressions
  some message in schedule_expression_errors(alternative.value)
}
