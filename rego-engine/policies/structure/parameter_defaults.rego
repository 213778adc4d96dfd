package structure

import rego.v1

_is_cdl_type(t) if t == "CommaDelimitedList"

_is_cdl_type(t) if startswith(t, "List<")

_default_path(name) := sprintf("Parameters/%s/Default", [name])

_defaults_with_allowed_values contains [name, param] if {
  some name, param in input.parameters
  # The record holds a list or null: compared with null, without a call.
  values := param.allowedValues
  values != null
  count(values) > 0
  param["default"] != null
}

violation contains diag if {
  cfn_rule_active("F2012")
  some [name, param] in _defaults_with_allowed_values
  not _is_cdl_type(param.type)
  not param["default"] in param.allowedValues
  msg := sprintf(
    "Parameter '%s' Default '%s' is not in AllowedValues %s",
    [name, param["default"], render_list(param.allowedValues)]
  )
  diag := make_diag_at("F2012", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2012")
  some [name, param] in _defaults_with_allowed_values
  _is_cdl_type(param.type)
  some raw in split(param["default"], ",")
  item := trim_space(raw)
  not item in param.allowedValues
  msg := sprintf(
    "Parameter '%s' Default '%s' is not in AllowedValues %s",
    [name, item, render_list(param.allowedValues)]
  )
  diag := make_diag_at("F2012", "FATAL", "", _default_path(name), msg)
}

_default_mismatches_pattern contains [name, param] if {
  some name, param in input.parameters
  # Set only where a default was matched with a pattern: asked first. The record holds texts
  # or null, compared with null without a call.
  param.defaultMatchesAllowedPattern = false
  param["default"] != null
  param.allowedPattern != null
  param.allowedPatternValid = true
}

violation contains diag if {
  cfn_rule_active("F2015")
  some [name, param] in _default_mismatches_pattern
  not _is_cdl_type(param.type)
  msg := sprintf(
    "Parameter '%s' Default '%s' does not match AllowedPattern '%s'",
    [name, param["default"], param.allowedPattern]
  )
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2015")
  some [name, param] in _default_mismatches_pattern
  _is_cdl_type(param.type)
  msg := sprintf("Parameter '%s' Default does not match AllowedPattern '%s'", [name, param.allowedPattern])
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2015")
  some name, param in input.parameters
  # Few parameters have the bound: asked first. The record holds a number or null, and a
  # text or null, compared with null without a call.
  bound := param.minLength
  bound != null
  text := param["default"]
  text != null
  length := count(text)
  length < bound
  msg := sprintf("Parameter '%s' Default length %d is less than MinLength %d", [name, length, bound])
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2015")
  some name, param in input.parameters
  bound := param.maxLength
  bound != null
  text := param["default"]
  text != null
  length := count(text)
  length > bound
  msg := sprintf("Parameter '%s' Default length %d exceeds MaxLength %d", [name, length, bound])
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2015")
  # Only a Number parameter's default is compared with its bounds (_integer_default).
  some [name, param] in _number_parameters
  bound := param.minValue
  bound != null
  value := _integer_default(param)
  value < bound
  msg := sprintf("Parameter '%s' Default %d is less than MinValue %d", [name, value, bound])
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

violation contains diag if {
  cfn_rule_active("F2015")
  some [name, param] in _number_parameters
  bound := param.maxValue
  bound != null
  value := _integer_default(param)
  value > bound
  msg := sprintf("Parameter '%s' Default %d exceeds MaxValue %d", [name, value, bound])
  diag := make_diag_at("F2015", "FATAL", "", _default_path(name), msg)
}

# The default of a Number parameter written as a whole number of at most 18 digits; fractions
# and numbers beyond the integer range are not compared with the bounds.
_integer_default(param) := to_number(param["default"]) if {
  param.type = "Number"
  regex.match(`^[+-]?0*[0-9]{1,18}$`, param["default"])
}

# The lower-cased name holds a password or secret: the sensitive word ends the name, or is
# followed only by a noun that holds the secret too (DBPasswordValue, SecretAccessKey). A word
# that qualifies another noun names something else: SecretArn, SecretName, SecretsKMSKey,
# ParentSecretStack name, locate or identify a secret without holding it.
_holds_a_secret(lowered) if {
  some word in ["password", "passphrase", "secret"]
  # A name ending in the word and a holder holds the word: asked before the endings.
  contains(lowered, word)
  some holder in ["", "s", "key", "keys", "accesskey", "token", "value", "string", "text", "param", "confirm", "confirmation"]
  endswith(lowered, concat("", [word, holder]))
}

# A parameter whose values are an enumeration (true/false, a list of modes) holds no secret.
_enumerated_parameter(param) if count(object.get(param, "allowedValues", [])) > 0

# A parameter that locates a secret rather than holding one: its name ends in a noun that names
# or identifies something (SecretArn, PasswordStack), or its pattern or default is an ARN.
_locates_a_secret(lowered, _) if {
  some noun in ["arn", "name", "id", "stack"]
  endswith(lowered, noun)
}

_locates_a_secret(_, param) if {
  is_string(param["default"])
  startswith(param["default"], "arn:")
}

_locates_a_secret(_, param) if {
  is_string(param.allowedPattern)
  contains(param.allowedPattern, "arn:")
}

violation contains diag if {
  cfn_rule_active("W2509")
  some name, param in input.parameters
  # The parameter's own fields settle most parameters: asked before its name is read.
  param.type = "String"
  not param.noEcho = true
  lowered := lower(name)
  _holds_a_secret(lowered)
  not _enumerated_parameter(param)
  not _locates_a_secret(lowered, param)
  msg := sprintf("Parameter '%s' appears to be a password but does not have NoEcho set to true", [name])
  diag := make_diag_at("W2509", "WARN", "", sprintf("Parameters/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F6005")
  some name, output in input.outputs
  output.exportName = ""
  msg := sprintf("Output '%s' Export Name must not be empty", [name])
  diag := make_diag_at("F6005", "FATAL", "", sprintf("Outputs/%s/Export/Name", [name]), msg)
}
