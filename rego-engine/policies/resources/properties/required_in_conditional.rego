package resources

import rego.v1

# The resources with a tag that has a value but no key, found once for both rules.
_required_tags_without_key contains name if {
  some name, resource in input.resources
  tags := resource.properties.Tags
  is_array(tags)
  some tag in tags
  is_object(tag)
  object.get(tag, "Value", null) != null
  object.get(tag, "Key", null) == null
}

violation contains make_diag_full(
  "E3024", "ERROR", name, "Properties.Tags", "'Key' is a required property",
  "Tag Key cannot be null or AWS::NoValue", ""
) if {
  cfn_rule_active("E3024")
  some name in _required_tags_without_key
}

violation contains make_diag_full(
  "E3003", "ERROR", name, "Properties.Tags", "'Key' is a required property",
  "Tag Key cannot be null or AWS::NoValue", ""
) if {
  cfn_rule_active("E3003")
  some name in _required_tags_without_key
}

_required_cache_behavior_scenarios(distribution) := [s |
  some s in resolve_scenarios(distribution, "Properties.DistributionConfig.DefaultCacheBehavior")
  is_satisfiable(s.conditions)
]

violation contains make_diag_full(
  "E3003", "ERROR", distribution, "Properties.DistributionConfig", "'DefaultCacheBehavior' is a required property",
  "Add DefaultCacheBehavior to the Fn::If branch", ""
) if {
  cfn_rule_active("E3003")
  some distribution in resources_of_type("AWS::CloudFront::Distribution")
  some s in _required_cache_behavior_scenarios(distribution)
  s.value = null
}

violation contains make_diag_full(
  "E3003", "ERROR", distribution, "Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2",
  sprintf("'%s' is a required property", [key]),
  sprintf("Add %s to the DefaultCacheBehavior", [key]), ""
) if {
  cfn_rule_active("E3003")
  some distribution in resources_of_type("AWS::CloudFront::Distribution")
  some s in _required_cache_behavior_scenarios(distribution)
  is_object(s.value)
  some key in ["TargetOriginId", "ViewerProtocolPolicy"]
  object.get(s.value, key, null) == null
}
