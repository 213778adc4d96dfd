package best_practices

import rego.v1

_snapstart_region_supported if input_region() == null

_snapstart_region_supported if input_region() in data.rule_tables.snapstart_supported_regions

_snapstart_recommended(runtime) if {
  is_string(runtime)
  some prefix in data.rule_tables.snapstart_recommendation_runtime_prefixes
  startswith(runtime, prefix)
  not runtime in data.rule_tables.snapstart_recommendation_excluded_runtimes
}

violation contains make_diag_full(
  "I2530", "INFO", id, "Properties.SnapStart.ApplyOn",
  sprintf("Runtime '%s' should consider using SnapStart for improved performance", [runtime]),
  "Add SnapStart with ApplyOn set to 'PublishedVersions'",
  "https://docs.aws.amazon.com/lambda/latest/dg/snapstart.html"
) if {
  cfn_rule_active("I2530")
  # Asked first: a template without functions passes the definition over.
  some id in resources_of_type("AWS::Lambda::Function")
  _snapstart_region_supported
  some runtime in resolve_all(id, "Properties.Runtime")
  _snapstart_recommended(runtime)
  not _snapstart_always_published(id)
}

# SnapStart applied to published versions whatever the conditions choose.
_snapstart_always_published(id) if {
  apply_on := resolve_all(id, "Properties.SnapStart.ApplyOn")
  count(apply_on) > 0
  every value in apply_on {
    value == "PublishedVersions"
  }
}
