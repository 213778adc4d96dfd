package resources

import rego.v1

_permission_sns_principal := "sns.amazonaws.com"

_permission_s3_principal := "s3.amazonaws.com"

# Each resource a branch of SourceArn refers to, its type and the branch's conditions.
_permission_sources(permission) := {[target, t.resourceType, conditions] |
  some [target, conditions] in _reference_alternatives(permission, "Properties.SourceArn")
  t := get_resource(target)
}

violation contains with_scenario(
  make_diag_at(
    "W3664", "WARN", permission, "Properties.SourceArn",
    sprintf(concat("", ["SourceArn references '%s' (type '%s') but Principal '", _permission_sns_principal, "' expects an SNS Topic"]), [target, tt])
  ),
  joined
) if {
  cfn_rule_active("W3664")
  some permission in resources_of_type("AWS::Lambda::Permission")
  some [target, tt, source_conditions] in _permission_sources(permission)
  some alternative in value_alternatives(permission, "Properties.Principal")
  _scenario_conditions_compatible(permission, source_conditions, alternative.conditions)
  joined := object.union(source_conditions, alternative.conditions)
  alternative.value == _permission_sns_principal
  tt != "AWS::SNS::Topic"
}

violation contains with_scenario(
  make_diag_at(
    "W3664", "WARN", permission, "Properties.SourceArn",
    sprintf(concat("", ["SourceArn references '%s' (type '%s') but Principal '", _permission_s3_principal, "' expects an S3 Bucket"]), [target, tt])
  ),
  joined
) if {
  cfn_rule_active("W3664")
  some permission in resources_of_type("AWS::Lambda::Permission")
  some [target, tt, source_conditions] in _permission_sources(permission)
  some alternative in value_alternatives(permission, "Properties.Principal")
  _scenario_conditions_compatible(permission, source_conditions, alternative.conditions)
  joined := object.union(source_conditions, alternative.conditions)
  alternative.value == _permission_s3_principal
  tt != "AWS::S3::Bucket"
}
