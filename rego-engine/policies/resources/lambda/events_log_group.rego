package resources

import rego.v1

# The names a filter's LogGroupName takes, each with the conditions it holds under.
_log_group_name_choices(f) := [[alternative.value, alternative.conditions] |
  some alternative in value_alternatives(f, "Properties.LogGroupName")
  is_string(alternative.value)
]

_log_group_filters_by_name(group) := {f |
  some f in resources_of_type("AWS::Logs::SubscriptionFilter")
  some choice in _log_group_name_choices(f)
  choice[0] == group
}

# A name some filter gives only under a condition.
_log_group_branched(group) if {
  some f in resources_of_type("AWS::Logs::SubscriptionFilter")
  some choice in _log_group_name_choices(f)
  choice[0] == group
  count(choice[1]) > 0
}

_log_group_filters_by_target(target) := {f |
  some f in resources_of_type("AWS::Logs::SubscriptionFilter")
  follow_ref(f, "Properties.LogGroupName") == target
}

_log_group_message(n) := sprintf("CloudWatch Log Group has more than 2 subscription filters (found %d)", [n])

_log_group_fix := "Reduce the number of subscription filters to 2 or fewer per log group"

violation contains make_diag_full(
  "E2529", "ERROR", filter, "Properties.LogGroupName",
  _log_group_message(count(filters)), _log_group_fix, ""
) if {
  cfn_rule_active("E2529")
  some filter in resources_of_type("AWS::Logs::SubscriptionFilter")
  some [group, _] in _log_group_name_choices(filter)
  not _log_group_branched(group)
  filters := _log_group_filters_by_name(group)
  count(filters) > 2
  filter == sort(filters)[0]
}

# A name some branches give: the filters that name the group under each choice of them.
violation contains with_scenario(
  make_diag_full("E2529", "ERROR", filter, "Properties.LogGroupName", _log_group_message(n), _log_group_fix, ""),
  combination.conditions
) if {
  cfn_rule_active("E2529")
  some filter in resources_of_type("AWS::Logs::SubscriptionFilter")
  some [group, _] in _log_group_name_choices(filter)
  _log_group_branched(group)
  filters := sort(_log_group_filters_by_name(group))
  count(filters) > 2
  filter == filters[0]
  some combination in combined_alternatives([[f, "Properties.LogGroupName"] | some f in filters])
  n := count([1 | some alternative in combination.alternatives; alternative.value == group])
  n > 2
}

violation contains make_diag_full(
  "E2529", "ERROR", filter, "Properties.LogGroupName",
  _log_group_message(count(filters)), _log_group_fix, ""
) if {
  cfn_rule_active("E2529")
  some filter in resources_of_type("AWS::Logs::SubscriptionFilter")
  target := follow_ref(filter, "Properties.LogGroupName")
  filters := _log_group_filters_by_target(target)
  count(filters) > 2
  filter == sort(filters)[0]
}
