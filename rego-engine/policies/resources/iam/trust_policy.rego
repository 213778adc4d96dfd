package resources

import rego.v1

_iam_trust_policy(id) := doc if {
  doc := resolve(id, "Properties.AssumeRolePolicyDocument")
  is_object(doc)
}

# The object statements of a role's trust policy, by index.
_iam_trust_statements contains [id, i, statement] if {
  some id in resources_of_type("AWS::IAM::Role")
  statements := _iam_trust_policy(id).Statement
  is_array(statements)
  some i, statement in statements
  is_object(statement)
}

# Keys a trust statement needs: the message and the fix when one is missing.
_iam_trust_required_keys := {
  "Effect": ["'Effect' is a required property in trust policy statement", "Add Effect (Allow or Deny) to the statement"],
  "Principal": ["'Principal' is a required property in trust policy statement", "Add Principal to the statement"],
}

violation contains make_diag_full(
  "E3530", "ERROR", id, "Properties.AssumeRolePolicyDocument",
  "'Statement' is a required property",
  "Add a Statement array to the AssumeRolePolicyDocument", ""
) if {
  cfn_rule_active("E3530")
  some id in resources_of_type("AWS::IAM::Role")
  doc := _iam_trust_policy(id)
  not doc.Statement
}

violation contains make_diag_full(
  "E3530", "ERROR", id, sprintf("Properties.AssumeRolePolicyDocument.Statement.%d", [i]),
  texts[0], texts[1], ""
) if {
  cfn_rule_active("E3530")
  some [id, i, statement] in _iam_trust_statements
  some key, texts in _iam_trust_required_keys
  not statement[key]
}

violation contains make_diag_full(
  "E3530", "ERROR", id, sprintf("Properties.AssumeRolePolicyDocument.Statement.%d", [i]),
  "'Action' or 'NotAction' is a required property in trust policy statement",
  "Add Action or NotAction to the statement", ""
) if {
  cfn_rule_active("E3530")
  some [id, i, statement] in _iam_trust_statements
  not statement.Action
  not statement.NotAction
}
