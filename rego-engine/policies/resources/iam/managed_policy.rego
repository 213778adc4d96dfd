package resources

import rego.v1

_iam_statement_lacks_resource(statement) if {
  is_object(statement)
  object.get(statement, "Action", null) != null
  object.get(statement, "Resource", null) == null
  object.get(statement, "NotResource", null) == null
}

violation contains with_scenario(
  make_diag_at(
    "W3037", "WARN", id, "Properties.PolicyDocument",
    "IAM policy statement has Action but no Resource"
  ),
  alternative.conditions
) if {
  cfn_rule_active("W3037")
  some id in resources_of_type("AWS::IAM::ManagedPolicy")
  some alternative in known_alternatives(id, "Properties.PolicyDocument")
  doc := alternative.value
  is_object(doc)
  statements := object.get(doc, "Statement", [])
  is_array(statements)
  some statement in statements
  _iam_statement_lacks_resource(statement)
}
