package resources

import rego.v1

_rest_api_defined(id) if {
  some name in ["Body", "BodyS3Location", "Name"]
  has_property(id, sprintf("Properties.%s", [name]))
}

violation contains make_diag_at(
  "E3660", "ERROR", id, "Properties.Name",
  "'Name' is required when 'Body' or 'BodyS3Location' is not provided"
) if {
  cfn_rule_active("E3660")
  some id in resources_of_type("AWS::ApiGateway::RestApi")
  not _rest_api_defined(id)
}
