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
