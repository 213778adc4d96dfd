package resources

import rego.v1

_stage_method_setting_keys := [
  "CacheDataEncrypted", "CacheTtlInSeconds", "CachingEnabled", "DataTraceEnabled",
  "LoggingLevel", "MetricsEnabled", "ThrottlingBurstLimit", "ThrottlingRateLimit"
]

# One alternative of a setting's member sets it (null does not).
_stage_method_setting_set(alternative) if {
  alternative.present
  not "value" in object.keys(alternative)
}

_stage_method_setting_set(alternative) if {
  alternative.present
  alternative.value != null
}

# Each setting's ResourcePath read together with its settings, in every branch that can hold.
violation contains with_scenario(
  make_diag_at(
    "E3723", "ERROR", id, sprintf("Properties.MethodSettings.%d.ResourcePath", [i]),
    sprintf("ResourcePath '%s' must start with '/' when a method setting is configured", [resource_path])
  ),
  combination.conditions
) if {
  cfn_rule_active("E3723")
  some id in resources_of_type("AWS::ApiGateway::Stage")
  some i in _list_indexes(id, "Properties.MethodSettings")
  reads := array.concat(
    [[id, sprintf("Properties.MethodSettings.%d.ResourcePath", [i])]],
    [[id, sprintf("Properties.MethodSettings.%d.%s", [i, key])] | some key in _stage_method_setting_keys]
  )
  some combination in combined_alternatives(reads)
  resource_path := combination.alternatives[0].value
  is_string(resource_path)
  not startswith(resource_path, "/")
  some k, alternative in combination.alternatives
  k > 0
  _stage_method_setting_set(alternative)
}
