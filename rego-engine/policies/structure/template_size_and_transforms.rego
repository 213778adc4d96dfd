package structure

import rego.v1

# A template passed in the request may hold 51,200 bytes; one read from S3 (TemplateURL) 1 MB.
_body_size := object.get(input.template, "bodySize", null)

violation contains diag if {
  cfn_rule_active("E1002")
  _body_size != null
  _body_size > 1048576
  msg := sprintf("Template body size %d exceeds maximum of 1,048,576 bytes (1 MB)", [_body_size])
  diag := make_diag("E1002", "ERROR", "", msg)
}

violation contains diag if {
  cfn_rule_active("E1002")
  _body_size != null
  _body_size > 51200
  _body_size <= 1048576
  msg := sprintf("Template body size %d exceeds 51,200 bytes. Use S3 for templates up to 1,048,576 bytes (1 MB)", [_body_size])
  diag := make_diag("E1002", "ERROR", "", msg)
}

violation contains diag if {
  cfn_rule_active("I2003")
  some name, param in input.parameters
  # Set only where the parameter has a pattern: asked first.
  param.allowedPatternValid = false
  is_string(param.allowedPattern)
  msg := sprintf("Parameter '%s' AllowedPattern '%s' is not a valid regular expression", [name, param.allowedPattern])
  diag := make_diag_at("I2003", "INFO", "", sprintf("Parameters/%s/AllowedPattern", [name]), msg)
}
