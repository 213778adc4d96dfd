package resources

import rego.v1

# The literal schedule expressions of EventBridge rules.
_schedule_expressions contains [id, val] if {
  some id in resources_of_type("AWS::Events::Rule")
  val := resolve(id, "Properties.ScheduleExpression")
  is_string(val)
  not is_from_parameter(id, "Properties.ScheduleExpression")
  not is_from_intrinsic(id, "Properties.ScheduleExpression")
}

_schedule_body(val, kind) := trim_suffix(trim_prefix(val, sprintf("%s(", [kind])), ")") if {
  startswith(val, sprintf("%s(", [kind]))
  endswith(val, ")")
}

_schedule_digits(text) if regex.match(`^[0-9]+$`, text)

_schedule_amount(digits) := 0 if trim_left(digits, "0") == ""

_schedule_amount(digits) := to_number(trimmed) if {
  trimmed := trim_left(digits, "0")
  trimmed != ""
}

_schedule_units(amount) := ["minute", "hour", "day"] if amount <= 1

_schedule_units(amount) := ["minutes", "hours", "days"] if amount > 1

_schedule_units_display(units) := sprintf("[%s]", [concat(", ", [sprintf("\"%s\"", [u]) | some u in units])])

_schedule_cron_fields := "(Minutes Hours Day-of-month Month Day-of-week Year)"

# The findings of the schedule expressions: the rule and the message.
_schedule_findings contains [id, sprintf("'%s' has to be either 'cron()' or 'rate()'", [val])] if {
  some [id, val] in _schedule_expressions
  not _schedule_body(val, "rate")
  not _schedule_body(val, "cron")
}

_schedule_findings contains [id, "'' is not of type 'string'"] if {
  some [id, val] in _schedule_expressions
  some kind in ["rate", "cron"]
  _schedule_body(val, kind) == ""
}

_schedule_findings contains [id, sprintf("'%s' has to be of format rate(Value Unit)", [body])] if {
  some [id, val] in _schedule_expressions
  body := _schedule_body(val, "rate")
  body != ""
  count(split(body, " ")) != 2
}

# The rate expressions of two fields: the rule, the value and the unit.
_schedule_rates contains [id, fields[0], fields[1]] if {
  some [id, val] in _schedule_expressions
  fields := split(_schedule_body(val, "rate"), " ")
  count(fields) == 2
}

_schedule_findings contains [id, sprintf("'%s' is not of length 6. %s", [fields[0], _schedule_cron_fields])] if {
  some [id, val] in _schedule_expressions
  body := _schedule_body(val, "cron")
  body != ""
  fields := split(body, " ")
  count(fields) != 6
}

_schedule_findings contains [id, sprintf("'%s' specifies both Day-of-month and Day-of-week. %s", [substring(body, 0, 1), _schedule_cron_fields])] if {
  some [id, val] in _schedule_expressions
  body := _schedule_body(val, "cron")
  fields := split(body, " ")
  count(fields) == 6
  fields[2] != "?"
  fields[4] != "?"
}

_schedule_findings contains [id, sprintf("'%s' is not of type 'integer'", [value])] if {
  some [id, value, _] in _schedule_rates
  not _schedule_digits(value)
}

_schedule_findings contains [id, sprintf("'%s' is less than the minimum of 0", [value])] if {
  some [id, value, _] in _schedule_rates
  _schedule_digits(value)
  _schedule_amount(value) == 0
}

_schedule_findings contains [id, sprintf("'%s' is not one of %s", [unit, _schedule_units_display(units)])] if {
  some [id, value, unit] in _schedule_rates
  _schedule_digits(value)
  units := _schedule_units(_schedule_amount(value))
  not unit in units
}

violation contains make_diag_at("E3027", "ERROR", id, "Properties.ScheduleExpression", message) if {
  cfn_rule_active("E3027")
  some [id, message] in _schedule_findings
}
