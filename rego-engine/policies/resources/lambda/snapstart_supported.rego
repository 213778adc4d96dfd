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

_snapstart_published_functions contains function if {
  some function in resources_of_type("AWS::Lambda::Function")
  snapstart := resolve(function, "Properties.SnapStart")
  is_object(snapstart)
  object.get(snapstart, "ApplyOn", "None") == "PublishedVersions"
}

violation contains make_diag_full(
  "E2530", "ERROR", function, "Properties.SnapStart.ApplyOn",
  sprintf("SnapStart is not supported with runtime '%s'", [runtime]),
  "Use a supported Python, Java, or .NET runtime", ""
) if {
  cfn_rule_active("E2530")
  some function in _snapstart_published_functions
  runtime := resolve(function, "Properties.Runtime")
  is_string(runtime)
  not snapstart_runtime_supported(runtime)
}

violation contains make_diag_full(
  "E2530", "ERROR", function, "Properties.SnapStart.ApplyOn",
  sprintf("SnapStart is not supported in region '%s'", [region]),
  "Deploy to a region that supports SnapStart or disable SnapStart", ""
) if {
  cfn_rule_active("E2530")
  some function in _snapstart_published_functions
  region := input_region()
  region != null
  not region in data.rule_tables.snapstart_supported_regions
}
