package resources

import rego.v1

# The property that defines a REST API from an OpenAPI document. An API that has both is
# named by its Body.
_body_mixing_property(api) := "Body" if {
  has_property(api, "Properties.Body")
} else := "BodyS3Location" if {
  has_property(api, "Properties.BodyS3Location")
}

violation contains make_diag_at(
  "W3660", "WARN", api, sprintf("Properties.%s", [property]),
  sprintf("Defining '%s' with a relation to resource '%s' of type '%s' may result in drift and orphaned resources", [property, id, type])
) if {
  cfn_rule_active("W3660")
  some type in data.rule_tables.api_gateway_mixing_resource_types
  some id in resources_of_type(type)
  api := follow_ref(id, "Properties.RestApiId")
  property := _body_mixing_property(api)
}
