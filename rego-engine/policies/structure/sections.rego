package structure

import rego.v1

valid_sections := {
  "AWSTemplateFormatVersion",
  "Description",
  "Metadata",
  "Parameters",
  "Rules",
  "Mappings",
  "Conditions",
  "Transform",
  "Resources",
  "Outputs",
  "Globals",
}

_description := object.get(input.template, "description", null)

_foreach_key_allowed(id) if {
  startswith(id, "Fn::ForEach::")
  has_transform("AWS::LanguageExtensions")
}

# A document with top-level keys of which none is a template section (a site configuration, a
# macro's event payload) is no template at all: one finding says so instead of one per key.
_not_a_template if {
  keys := input.template.rawTopLevelKeys
  count(keys) > 0
  every key in keys {
    not valid_sections[key]
  }
}

_no_resources if not input.resources

_no_resources if count(input.resources) == 0

violation contains diag if {
  cfn_rule_active("F0001")
  _no_resources
  not _not_a_template
  diag := make_diag("F0001", "FATAL", "", "Resources section must exist and be non-empty")
}

violation contains diag if {
  cfn_rule_active("F0001")
  _no_resources
  _not_a_template
  msg := "Not a CloudFormation template: none of its top-level keys is a template section"
  diag := make_diag("F0001", "FATAL", "", msg)
}

violation contains diag if {
  cfn_rule_active("F0002")
  version := object.get(input.template, "formatVersion", null)
  version != null
  version != "2010-09-09"
  msg := sprintf("AWSTemplateFormatVersion must be '2010-09-09', got '%s'", [version])
  diag := make_diag_full("F0002", "FATAL", "", "AWSTemplateFormatVersion", msg, "", "")
}

violation contains diag if {
  cfn_rule_active("F0005")
  some key in input.template.rawTopLevelKeys
  # A lookup in the set, cheaper than asking whether the key is in it.
  not valid_sections[key]
  # Asked only once a key is not a section.
  not _not_a_template
  msg := sprintf("'%s' is not a valid top-level template section", [key])
  diag := make_diag_full("F0005", "FATAL", "", key, msg, "", "")
}

violation contains diag if {
  cfn_rule_active("F0011")
  _description != null
  length := count(_description)
  length > 1024
  diag := make_diag("F0011", "FATAL", "", sprintf("Description length %d exceeds maximum 1024", [length]))
}

violation contains diag if {
  cfn_rule_active("I1003")
  _description != null
  length := count(_description)
  length > 921
  length <= 1024
  diag := make_diag("I1003", "INFO", "", sprintf("Description length %d is approaching maximum of 1024", [length]))
}

violation contains diag if {
  cfn_rule_active("F0006")
  some id, _ in input.resources
  is_string(id)
  not regex.match(`^[a-zA-Z0-9]+$`, id)
  id != "Fn::Transform"
  not _foreach_key_allowed(id)
  diag := make_diag("F0006", "FATAL", id, sprintf("Logical ID '%s' must be alphanumeric (A-Za-z0-9)", [id]))
}
