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

# Each scenario of the runtime and its SnapStart setting (an allowed value of a parameter
# included) is judged on its own, and its finding holds under it.
violation contains with_scenario(
  make_diag_full(
    "I2530", "INFO", id, "Properties.SnapStart.ApplyOn",
    sprintf("Runtime '%s' should consider using SnapStart for improved performance", [runtime]),
    "Add SnapStart with ApplyOn set to 'PublishedVersions'",
    "https://docs.aws.amazon.com/lambda/latest/dg/snapstart.html"
  ),
  s.conditions
) if {
  cfn_rule_active("I2530")
  # Asked first: a template without functions passes the definition over.
  some id in resources_of_type("AWS::Lambda::Function")
  _snapstart_region_supported
  some s in properties_scenarios(id, ["Runtime", "SnapStart"])
  is_satisfiable(s.conditions)
  runtime := object.get(s.properties, "Runtime", null)
  _snapstart_recommended(runtime)
  not object.get(s.properties, ["SnapStart", "ApplyOn"], null) == "PublishedVersions"
}
