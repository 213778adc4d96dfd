package resources

import rego.v1

# Members a trust statement needs (either of a group will do): the message and the fix when
# none of them is set.
_iam_trust_required_members := [
  [["Effect"], "'Effect' is a required property in trust policy statement", "Add Effect (Allow or Deny) to the statement"],
  [["Principal"], "'Principal' is a required property in trust policy statement", "Add Principal to the statement"],
  [
    ["Action", "NotAction"], "'Action' or 'NotAction' is a required property in trust policy statement",
    "Add Action or NotAction to the statement",
  ],
]

violation contains with_scenario(
  make_diag_full(
    "E3530", "ERROR", id, "Properties.AssumeRolePolicyDocument",
    "'Statement' is a required property",
    "Add a Statement array to the AssumeRolePolicyDocument", ""
  ),
  conditions
) if {
  cfn_rule_active("E3530")
  some id in resources_of_type("AWS::IAM::Role")
  some conditions in _object_without_members(id, "Properties.AssumeRolePolicyDocument", ["Statement"])
}

violation contains with_scenario(make_diag_full("E3530", "ERROR", id, path, row[1], row[2], ""), conditions) if {
  cfn_rule_active("E3530")
  some id in resources_of_type("AWS::IAM::Role")
  some i in _list_indexes(id, "Properties.AssumeRolePolicyDocument.Statement")
  path := sprintf("Properties.AssumeRolePolicyDocument.Statement.%d", [i])
  some row in _iam_trust_required_members
  some conditions in _object_without_members(id, path, row[0])
}
