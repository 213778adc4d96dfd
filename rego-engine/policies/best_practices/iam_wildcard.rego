package best_practices

import rego.v1

# One finding per scenario under which some document of the resource allows NotAction.
violation contains with_scenario(
  make_diag(
    "W2512", "WARN", id,
    "IAM policy uses NotAction which grants all actions except those listed - consider using Action instead"
  ),
  conditions
) if {
  cfn_rule_active("W2512")
  some [rule, id, path] in data.resources.policy_documents
  rule == "W2512"
  some conditions in iam_policy_allow_not_action_scenarios(id, path)
}
