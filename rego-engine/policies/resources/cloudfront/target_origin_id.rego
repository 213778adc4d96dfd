package resources

import rego.v1

# The authored paths of the Ids a cache behaviour may target: those of the origins and of the
# origin groups, in every alternative of their lists.
_cloudfront_origin_id_paths(id) := [path |
  some list in ["Origins", "OriginGroups.Items"]
  items := sprintf("Properties.DistributionConfig.%s", [list])
  some i in _list_indexes(id, items)
  path := sprintf("%s.%d.Id", [items, i])
]

violation contains with_scenario(
  make_diag_full(
    "E3057", "ERROR", id, "Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId",
    sprintf("TargetOriginId '%s' does not match any Origin Id in the distribution", [target]),
    "Set TargetOriginId to match one of the Origin Ids defined in Origins", ""
  ),
  combination.conditions
) if {
  cfn_rule_active("E3057")
  some id in resources_of_type("AWS::CloudFront::Distribution")
  reads := array.concat(
    [[id, "Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId"]],
    [[id, path] | some path in _cloudfront_origin_id_paths(id)]
  )
  some combination in combined_alternatives(reads)
  target := combination.alternatives[0].value
  is_string(target)
  count([1 | some k, origin in combination.alternatives; k > 0; origin.value == target]) == 0
}
