package resources

import rego.v1

violation contains with_scenario(
  make_diag_at_source("E3510", "ERROR", id, finding.effective_path, finding.source_path, finding.message),
  finding.conditions
) if {
  cfn_rule_active("E3510")
  some [rule, id, path] in policy_documents
  rule == "E3510"
  some finding in iam_identity_policy_findings(id, path)
}
