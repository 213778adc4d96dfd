package resources

import rego.v1

# The authorizer types each method authorization type accepts.
_auth_type_expected := {
  "CUSTOM": ["TOKEN", "REQUEST"],
  "COGNITO_USER_POOLS": ["COGNITO_USER_POOLS"]
}

violation contains with_scenario(
  make_diag_at(
    "E3708", "ERROR", authorizer, "Properties.Type",
    sprintf("'%s' is not one of %s", [authorizer_type, render_list(expected)])
  ),
  types.conditions
) if {
  cfn_rule_active("E3708")
  some id in resources_of_type("AWS::ApiGateway::Method")
  authorizer := follow_ref(id, "Properties.AuthorizerId")
  some types in combined_alternatives([[id, "Properties.AuthorizationType"], [authorizer, "Properties.Type"]])
  authorization_type := types.alternatives[0].value
  authorizer_type := types.alternatives[1].value
  is_string(authorization_type)
  is_string(authorizer_type)
  expected := _auth_type_expected[authorization_type]
  not authorizer_type in expected
}
