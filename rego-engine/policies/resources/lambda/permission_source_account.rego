package resources

import rego.v1

_permission_account_message := "Lambda Permission with a SourceArn that has no account id should also specify SourceAccount"

violation contains make_diag_full(
  "W3663", "WARN", permission, "Properties", _permission_account_message, "Add SourceAccount property", ""
) if {
  cfn_rule_active("W3663")
  some permission in resources_of_type("AWS::Lambda::Permission")
  not has_property(permission, "SourceAccount")
  target := follow_ref(permission, "Properties.SourceArn")
  input.resources[target].resourceType == "AWS::S3::Bucket"
}

violation contains make_diag_full(
  "W3663", "WARN", permission, "Properties", _permission_account_message, "Add SourceAccount property", ""
) if {
  cfn_rule_active("W3663")
  some permission in resources_of_type("AWS::Lambda::Permission")
  not has_property(permission, "SourceAccount")
  not is_from_intrinsic(permission, "Properties.SourceArn")
  arn := resolve(permission, "Properties.SourceArn")
  is_string(arn)
  not regex.match(`:\d{12}:`, arn)
}
