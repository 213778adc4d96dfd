package intrinsics

import rego.v1

violation contains diag if {
  cfn_rule_active("W1051")
  some id
  path := input.resources[id].secretsmanagerRefPaths[_]
  some segment in split(path, ".")
  segment in data.secretsmanager_arn_fields
  msg := "Dynamic reference resolves the secret value but this property expects the secret ARN"
  fix := "Use the secret ARN directly or retrieve it from Fn::GetAtt instead of using a resolve reference"
  diag := make_diag_full("W1051", "WARN", id, path, msg, fix, "")
}
