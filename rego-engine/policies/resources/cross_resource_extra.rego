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

# The form one alternative of RestApiId is written in: the literal, or the reference as written.
_rest_api_alternative_form(alternative) := alternative.value if "value" in object.keys(alternative)

_rest_api_alternative_form(alternative) := {"Ref": alternative.ref} if alternative.ref_kind == "Ref"

_rest_api_alternative_form(alternative) := {"Fn::GetAtt": [alternative.ref, alternative.ref_attr]} if {
  alternative.ref_kind == "GetAtt"
}

# A value only deployment knows (a parameter), in the form its branch writes it.
_rest_api_alternative_form(alternative) := alternative.authored if "authored" in object.keys(alternative)

_rest_api_both_refs(a, b) if {
  is_string(a.ref)
  is_string(b.ref)
}

# Two alternatives name different REST APIs, the first written in `form`.
_rest_api_alternatives_conflict(a, b, _) if {
  _rest_api_both_refs(a, b)
  a.ref != b.ref
}

_rest_api_alternatives_conflict(a, b, form) if {
  not _rest_api_both_refs(a, b)
  form != _rest_api_alternative_form(b)
}

_rest_api_id_reads(source, target) := [[source, "Properties.RestApiId"], [target, "Properties.RestApiId"]]

# Whether conditions choose the pair: the reference between them, or either RestApiId.
_rest_api_chosen(_, base) if count(base) > 0

_rest_api_chosen(combinations, _) if count(combinations) > 1

_rest_api_chosen(combinations, _) if {
  count(combinations) == 1
  count(combinations[0].conditions) > 0
}

# The conflicts between the RestApiIds of `source` and `target`, reached under the conditions
# `base`, each [form of the source's RestApiId, conditions]: one per combination of their
# branches that can hold.
_rest_api_conflicts(source, target, base) := {[authored_form(source, "Properties.RestApiId"), {}] |
  _rest_api_ids_conflict(source, target)
} if {
  not _rest_api_chosen(combined_alternatives(_rest_api_id_reads(source, target)), base)
}

_rest_api_conflicts(source, target, base) := {[form, joined] |
  some combination in combinations
  combination.alternatives[0].present
  combination.alternatives[1].present
  _scenario_conditions_compatible(source, base, combination.conditions)
  joined := object.union(base, combination.conditions)
  _resource_scenario_reachable(target, joined)
  form := _rest_api_alternative_form(combination.alternatives[0])
  _rest_api_alternatives_conflict(combination.alternatives[0], combination.alternatives[1], form)
} if {
  combinations := combined_alternatives(_rest_api_id_reads(source, target))
  _rest_api_chosen(combinations, base)
}

violation contains with_scenario(
  make_diag_at("E3698", "ERROR", deployment, "Properties.RestApiId", sprintf("%s was expected", [render_value(form)])),
  conditions
) if {
  cfn_rule_active("E3698")
  some id in resources_of_type("AWS::ApiGateway::Stage")
  some [deployment, base] in _reference_alternatives(id, "Properties.DeploymentId")
  some [form, conditions] in _rest_api_conflicts(id, deployment, base)
}

violation contains with_scenario(
  make_diag_at("E3699", "ERROR", authorizer, "Properties.RestApiId", sprintf("%s was expected", [render_value(form)])),
  conditions
) if {
  cfn_rule_active("E3699")
  some id in resources_of_type("AWS::ApiGateway::Method")
  some [authorizer, base] in _reference_alternatives(id, "Properties.AuthorizerId")
  some [form, conditions] in _rest_api_conflicts(id, authorizer, base)
}
