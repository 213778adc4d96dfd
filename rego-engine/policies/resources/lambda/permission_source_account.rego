package resources

import rego.v1

_permission_account_message := "Lambda Permission with a SourceArn that has no account id should also specify SourceAccount"

violation contains make_diag_full(
  "W3663", "WARN", permission, "Properties", _permission_account_message, "Add SourceAccount property", ""
) if {
  cfn_rule_active("W3663")
  some permission in resources_of_type("AWS::Lambda::Permission")
  not has_property(permission, "SourceAccount")
  _permission_bucket_target(permission)
}

_permission_bucket_target(permission) if {
  target := follow_ref(permission, "Properties.SourceArn")
  input.resources[target].resourceType == "AWS::S3::Bucket"
}

violation contains with_scenario(
  make_diag_full(
    "W3663", "WARN", permission, "Properties", _permission_account_message, "Add SourceAccount property", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("W3663")
  some permission in resources_of_type("AWS::Lambda::Permission")
  not has_property(permission, "SourceAccount")
  not _permission_bucket_target(permission)
  not is_from_intrinsic(permission, "Properties.SourceArn")
  some alternative in value_alternatives(permission, "Properties.SourceArn")
  not alternative.intrinsic
  arn := alternative.value
  is_string(arn)
  not regex.match(`:\d{12}:`, arn)
}
