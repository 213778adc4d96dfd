package resources

import rego.v1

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
