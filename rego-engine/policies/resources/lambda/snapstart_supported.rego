package resources

import rego.v1

snapstart_runtime_supported(runtime) if {
  some prefix in data.rule_tables.snapstart_runtime_prefixes
  startswith(runtime, prefix)
  not _snapstart_unsupported_prefix(runtime)
  not runtime in data.rule_tables.snapstart_unsupported_runtimes
}

_snapstart_unsupported_prefix(runtime) if {
  some prefix in data.rule_tables.snapstart_unsupported_runtime_prefixes
  startswith(runtime, prefix)
}

# The functions that publish versions with SnapStart, each with the conditions under which
# they do.
_snapstart_published_functions contains [function, alternative.conditions] if {
  some function in resources_of_type("AWS::Lambda::Function")
  some alternative in value_alternatives(function, "Properties.SnapStart.ApplyOn")
  alternative.value == "PublishedVersions"
}

violation contains with_scenario(
  make_diag_full(
    "E2530", "ERROR", function, "Properties.SnapStart.ApplyOn",
    sprintf("SnapStart is not supported with runtime '%s'", [runtime]),
    "Use a supported Python, Java, or .NET runtime", ""
  ),
  settings.conditions
) if {
  cfn_rule_active("E2530")
  some function in resources_of_type("AWS::Lambda::Function")
  some settings in combined_alternatives([[function, "Properties.SnapStart.ApplyOn"], [function, "Properties.Runtime"]])
  settings.alternatives[0].value == "PublishedVersions"
  runtime := settings.alternatives[1].value
  is_string(runtime)
  not snapstart_runtime_supported(runtime)
}

violation contains with_scenario(
  make_diag_full(
    "E2530", "ERROR", function, "Properties.SnapStart.ApplyOn",
    sprintf("SnapStart is not supported in region '%s'", [region]),
    "Deploy to a region that supports SnapStart or disable SnapStart", ""
  ),
  conditions
) if {
  cfn_rule_active("E2530")
  some [function, conditions] in _snapstart_published_functions
  region := input_region()
  region != null
  not region in data.rule_tables.snapstart_supported_regions
}
