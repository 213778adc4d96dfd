package resources

import rego.v1

# The tags that have a value but no key, each with the scenario of its branches (of the list,
# of the item and of its Key and Value), found once for both rules.
_required_tags_without_key contains [name, c.conditions] if {
  some name, resource in input.resources
  # Most resources have no tags: asked before the list's alternatives are read.
  _tags_may_be_set(resource.properties)
  items := most_list_items(name, "Properties.Tags")
  items > 0
  some i in numbers.range(0, items - 1)
  some c in combined_alternatives([
    [name, sprintf("Properties.Tags.%d.Value", [i])],
    [name, sprintf("Properties.Tags.%d.Key", [i])]
  ])
  c.alternatives[0].present
  not c.alternatives[1].present
}

_tags_may_be_set(properties) if properties.Tags

_tags_may_be_set(properties) if properties["Fn::If"]

violation contains with_scenario(
  make_diag_full(
    "E3024", "ERROR", name, "Properties.Tags", "'Key' is a required property",
    "Tag Key cannot be null or AWS::NoValue", ""
  ),
  conditions
) if {
  cfn_rule_active("E3024")
  some [name, conditions] in _required_tags_without_key
}

violation contains with_scenario(
  make_diag_full(
    "E3003", "ERROR", name, "Properties.Tags", "'Key' is a required property",
    "Tag Key cannot be null or AWS::NoValue", ""
  ),
  conditions
) if {
  cfn_rule_active("E3003")
  some [name, conditions] in _required_tags_without_key
}

# A behaviour written as null (or as AWS::NoValue) in the configuration each scenario chooses,
# reported at that configuration as written. A branch that leaves the behaviour out removes the
# key instead: the template that branch chooses lacks it, which the schema's required keys
# report under the branch's scenario.
violation contains with_scenario(
  make_diag_full(
    "E3003", "ERROR", distribution,
    scenario_source_path(distribution, "Properties.DistributionConfig", conditions),
    "'DefaultCacheBehavior' is a required property",
    "Add DefaultCacheBehavior to the Fn::If branch", ""
  ),
  conditions
) if {
  cfn_rule_active("E3003")
  some distribution in resources_of_type("AWS::CloudFront::Distribution")
  some conditions in null_member_scenarios(distribution, "Properties.DistributionConfig.DefaultCacheBehavior")
}

# Each way the conditions choose the behaviour, those inside it included: a member only
# deployment knows (a Ref) still leaves the keys beside it to judge.
_required_cache_behaviors(distribution) := known_alternatives(
  distribution, "Properties.DistributionConfig.DefaultCacheBehavior"
)

# Reported at the behaviour the scenario chooses, as written (the branch of an Fn::If).
violation contains with_scenario(
  make_diag_full(
    "E3003", "ERROR", distribution,
    scenario_source_path(distribution, "Properties.DistributionConfig.DefaultCacheBehavior", alternative.conditions),
    sprintf("'%s' is a required property", [key]),
    sprintf("Add %s to the DefaultCacheBehavior", [key]), ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3003")
  some distribution in resources_of_type("AWS::CloudFront::Distribution")
  some alternative in _required_cache_behaviors(distribution)
  is_object(alternative.value)
  some key in ["TargetOriginId", "ViewerProtocolPolicy"]
  not key in object.keys(alternative.value)
}
