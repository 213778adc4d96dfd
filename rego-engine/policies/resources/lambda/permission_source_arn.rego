package resources

import rego.v1

_permission_sns_principal := "sns.amazonaws.com"

_permission_s3_principal := "s3.amazonaws.com"

_permission_source(permission) := [target, t.resourceType] if {
  target := follow_ref(permission, "Properties.SourceArn")
  t := get_resource(target)
}

violation contains with_scenario(
  make_diag_at(
    "W3664", "WARN", permission, "Properties.SourceArn",
    sprintf(concat("", ["SourceArn references '%s' (type '%s') but Principal '", _permission_sns_principal, "' expects an SNS Topic"]), [target, tt])
  ),
  alternative.conditions
) if {
  cfn_rule_active("W3664")
  some permission in resources_of_type("AWS::Lambda::Permission")
  [target, tt] := _permission_source(permission)
  some alternative in value_alternatives(permission, "Properties.Principal")
  alternative.value == _permission_sns_principal
  tt != "AWS::SNS::Topic"
}

violation contains with_scenario(
  make_diag_at(
    "W3664", "WARN", permission, "Properties.SourceArn",
    sprintf(concat("", ["SourceArn references '%s' (type '%s') but Principal '", _permission_s3_principal, "' expects an S3 Bucket"]), [target, tt])
  ),
  alternative.conditions
) if {
  cfn_rule_active("W3664")
  some permission in resources_of_type("AWS::Lambda::Permission")
  [target, tt] := _permission_source(permission)
  some alternative in value_alternatives(permission, "Properties.Principal")
  alternative.value == _permission_s3_principal
  tt != "AWS::S3::Bucket"
}
