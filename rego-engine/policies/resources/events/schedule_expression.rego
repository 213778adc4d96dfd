package resources

import rego.v1

# The literal schedule expressions of EventBridge rules: each value a condition can give.
_schedule_expressions contains [id, val] if {
  some id in resources_of_type("AWS::Events::Rule")
  not is_from_parameter(id, "Properties.ScheduleExpression")
  not is_from_intrinsic(id, "Properties.ScheduleExpression")
  some val in resolve_all(id, "Properties.ScheduleExpression")
  is_string(val)
}

violation contains make_diag_at("E3027", "ERROR", id, "Properties.ScheduleExpression", message) if {
  cfn_rule_active("E3027")
  some [id, val] in _schedule_expressions
  some message in schedule_expression_errors(val)
}
