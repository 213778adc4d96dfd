package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3705", "ERROR", id, "Properties.BatchSize",
    sprintf("BatchSize %d exceeds maximum of 10 for SQS FIFO queue event source", [batch_size])
  ),
  source.conditions
) if {
  cfn_rule_active("E3705")
  some id in resources_of_type("AWS::Lambda::EventSourceMapping")
  queue := follow_ref(id, "Properties.EventSourceArn")
  get_resource(queue).resourceType == "AWS::SQS::Queue"
  some source in combined_alternatives([[queue, "Properties.FifoQueue"], [id, "Properties.BatchSize"]])
  coerce_to_string(source.alternatives[0].value) == "true"
  batch_size := coerce_to_integer(source.alternatives[1].value)
  batch_size > 10
}

violation contains with_scenario(
  make_diag_related(
    "E3707", "ERROR", id, "Properties.Engine",
    sprintf("DBInstance Engine '%s' does not match DBCluster Engine '%s'", [engine, cluster_engine]),
    [{"resource": cluster, "path": "Properties.Engine", "message": "cluster engine"}]
  ),
  engines.conditions
) if {
  cfn_rule_active("E3707")
  some id in resources_of_type("AWS::RDS::DBInstance")
  cluster := follow_ref(id, "Properties.DBClusterIdentifier")
  some engines in combined_alternatives([[id, "Properties.Engine"], [cluster, "Properties.Engine"]])
  engine := engines.alternatives[0].value
  cluster_engine := engines.alternatives[1].value
  is_string(engine)
  is_string(cluster_engine)
  engine != cluster_engine
}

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

# Two resources name different REST APIs: both refer to APIs, and to different ones, or one
# of them does not refer to a resource and the two are written differently.
_rest_api_ids_conflict(a, b) if {
  follow_ref(a, "Properties.RestApiId") != follow_ref(b, "Properties.RestApiId")
}

_rest_api_ids_conflict(a, b) if {
  not follow_ref(a, "Properties.RestApiId")
  _rest_api_authored_forms_differ(a, b)
}

_rest_api_ids_conflict(a, b) if {
  not follow_ref(b, "Properties.RestApiId")
  _rest_api_authored_forms_differ(a, b)
}

_rest_api_authored_forms_differ(a, b) if {
  authored_form(a, "Properties.RestApiId") != authored_form(b, "Properties.RestApiId")
}

violation contains make_diag_at(
  "E3698", "ERROR", deployment, "Properties.RestApiId",
  sprintf("%s was expected", [render_value(authored_form(id, "Properties.RestApiId"))])
) if {
  cfn_rule_active("E3698")
  some id in resources_of_type("AWS::ApiGateway::Stage")
  deployment := follow_ref(id, "Properties.DeploymentId")
  _rest_api_ids_conflict(id, deployment)
}

violation contains make_diag_at(
  "E3699", "ERROR", authorizer, "Properties.RestApiId",
  sprintf("%s was expected", [render_value(authored_form(id, "Properties.RestApiId"))])
) if {
  cfn_rule_active("E3699")
  some id in resources_of_type("AWS::ApiGateway::Method")
  authorizer := follow_ref(id, "Properties.AuthorizerId")
  _rest_api_ids_conflict(id, authorizer)
}
