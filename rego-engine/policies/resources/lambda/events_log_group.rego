package resources

import rego.v1

_log_group_filters_by_name(group) := {f |
  some f in resources_of_type("AWS::Logs::SubscriptionFilter")
  resolve(f, "Properties.LogGroupName") == group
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
  group := resolve(filter, "Properties.LogGroupName")
  is_string(group)
  filters := _log_group_filters_by_name(group)
  count(filters) > 2
  filter == sort(filters)[0]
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
