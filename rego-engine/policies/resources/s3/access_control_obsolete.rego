package resources

import rego.v1

_access_control_owner_acls := {"Private", "BucketOwnerFullControl", "BucketOwnerRead"}

_access_control_has_ownership(properties) if {
  rules := object.get(properties, ["OwnershipControls", "Rules"], null)
  is_array(rules)
  count(rules) > 0
}

violation contains make_diag_full(
  "W3045", "WARN", bucket, "Properties.AccessControl",
  "AccessControl property is deprecated. Use bucket policies instead",
  "Remove AccessControl and use an AWS::S3::BucketPolicy resource", ""
) if {
  cfn_rule_active("W3045")
  some bucket in resources_of_type("AWS::S3::Bucket")
  has_property(bucket, "AccessControl")
}

# Each scenario at fault gives the finding under its own conditions.
violation contains with_scenario(
  make_diag_full(
    "E3045", "ERROR", bucket, "Properties",
    "A bucket with 'AccessControl' set should also have at least one 'OwnershipControl' configured",
    "Add OwnershipControls to the bucket when using AccessControl", ""
  ),
  s.conditions
) if {
  cfn_rule_active("E3045")
  some bucket in resources_of_type("AWS::S3::Bucket")
  some s in properties_scenarios(bucket, ["AccessControl", "OwnershipControls"])
  _resource_scenario_reachable(bucket, s.conditions)
  p := s.properties
  acl := object.get(p, "AccessControl", null)
  is_string(acl)
  not acl in _access_control_owner_acls
  not _access_control_has_ownership(p)
}
