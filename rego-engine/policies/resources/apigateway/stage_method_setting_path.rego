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

violation contains make_diag_at(
  "E3723", "ERROR", id, sprintf("Properties.MethodSettings.%d.ResourcePath", [i]),
  sprintf("ResourcePath '%s' must start with '/' when a method setting is configured", [setting.ResourcePath])
) if {
  cfn_rule_active("E3723")
  some id in resources_of_type("AWS::ApiGateway::Stage")
  settings := resolve(id, "Properties.MethodSettings")
  is_array(settings)
  some i, setting in settings
  is_object(setting)
  _stage_method_setting_configured(setting)
  is_string(setting.ResourcePath)
  not startswith(setting.ResourcePath, "/")
}
