package resources

import rego.v1

# The properties that define a REST API from an OpenAPI document. An API that has both is
# reported once for each.
_body_mixing_properties := ["Body", "BodyS3Location"]

violation contains make_diag_at(
  "W3660", "WARN", api, sprintf("Properties.%s", [property]),
  sprintf("Defining '%s' with a relation to resource '%s' of type '%s' may result in drift and orphaned resources", [property, id, type])
) if {
  cfn_rule_active("W3660")
  some type in _template_types
  _body_mixing_types[type]
  some id in resources_of_type(type)
  api := follow_ref(id, "Properties.RestApiId")
  some property in _body_mixing_properties
  has_property(api, sprintf("Properties.%s", [property]))
}

# The table's types as a set. Read from the data alone, so worked out once and kept across
# validations.
_body_mixing_types := {type | some type in data.rule_tables.api_gateway_mixing_resource_types}
