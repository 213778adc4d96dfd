package resources

import rego.v1

# A member the statement sets: present, and not written as null.
_iam_statement_member_set(alternative) if {
  alternative.present
  not _iam_statement_member_null(alternative)
}

_iam_statement_member_null(alternative) if {
  "value" in object.keys(alternative)
  alternative.value == null
}

# Each statement of the list at its place, with the three members the rule reads: only their
# presence matters, so choices inside them (conditional actions) are never listed.
violation contains with_scenario(
  make_diag_at(
    "W3037", "WARN", id, "Properties.PolicyDocument",
    "IAM policy statement has Action but no Resource"
  ),
  combination.conditions
) if {
  cfn_rule_active("W3037")
  some id in resources_of_type("AWS::IAM::ManagedPolicy")
  n := most_list_items(id, "Properties.PolicyDocument.Statement")
  n > 0
  some s in numbers.range(0, n - 1)
  statement := sprintf("Properties.PolicyDocument.Statement.%d", [s])
  some combination in combined_alternatives([
    [id, statement],
    [id, concat("", [statement, ".Action"])],
    [id, concat("", [statement, ".Resource"])],
    [id, concat("", [statement, ".NotResource"])]
  ])
  [held, action, resource, not_resource] := combination.alternatives
  held.present
  held.kind == "object"
  _iam_statement_member_set(action)
  not _iam_statement_member_set(resource)
  not _iam_statement_member_set(not_resource)
}
