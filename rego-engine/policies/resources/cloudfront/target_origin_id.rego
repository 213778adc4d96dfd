package resources

import rego.v1

# The IDs a cache behaviour may target: those of the origins and of the origin groups.
valid_target_origin_ids(config) := {origin.Id |
  some origin in object.get(config, "Origins", [])
  is_object(origin)
  origin.Id
} | {group.Id |
  some group in object.get(object.get(config, "OriginGroups", {}), "Items", [])
  is_object(group)
  group.Id
}

violation contains make_diag_full(
  "E3057", "ERROR", id, "Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId",
  sprintf("TargetOriginId '%s' does not match any Origin Id in the distribution", [target]),
  "Set TargetOriginId to match one of the Origin Ids defined in Origins", ""
) if {
  cfn_rule_active("E3057")
  some id in resources_of_type("AWS::CloudFront::Distribution")
  config := resolve(id, "Properties.DistributionConfig")
  is_object(config)
  behavior := config.DefaultCacheBehavior
  is_object(behavior)
  target := behavior.TargetOriginId
  is_string(target)
  not target in valid_target_origin_ids(config)
}
