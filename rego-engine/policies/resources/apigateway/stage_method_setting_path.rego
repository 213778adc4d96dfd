package resources

import rego.v1

_stage_method_setting_keys := {
  "CacheDataEncrypted", "CacheTtlInSeconds", "CachingEnabled", "DataTraceEnabled",
  "LoggingLevel", "MetricsEnabled", "ThrottlingBurstLimit", "ThrottlingRateLimit"
}

_stage_method_setting_configured(setting) if {
  some key in _stage_method_setting_keys
  object.get(setting, key, null) != null
}

# Each setting at its authored position, once per way the conditions choose it.
violation contains with_scenario(make_diag_at(
  "E3723", "ERROR", id, sprintf("Properties.MethodSettings.%d.ResourcePath", [i]),
  sprintf("ResourcePath '%s' must start with '/' when a method setting is configured", [setting.ResourcePath])
), alternative.conditions) if {
  cfn_rule_active("E3723")
  some id in resources_of_type("AWS::ApiGateway::Stage")
  n := most_list_items(id, "Properties.MethodSettings")
  n > 0
  some i in numbers.range(0, n - 1)
  some alternative in known_alternatives(id, sprintf("Properties.MethodSettings.%d", [i]))
  setting := object.get(alternative, "value", null)
  is_object(setting)
  _stage_method_setting_configured(setting)
  is_string(setting.ResourcePath)
  not startswith(setting.ResourcePath, "/")
}
