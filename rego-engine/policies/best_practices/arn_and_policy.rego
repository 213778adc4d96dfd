package best_practices

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "W9002", "WARN", id, path,
    sprintf("Property '%s' has a hardcoded ARN - use Ref, GetAtt, or a parameter instead", [name])
  ),
  conditions
) if {
  cfn_rule_active("W9002")
  some id, resource in input.resources
  some name, _ in resource.properties
  endswith(name, "Arn")
  path := sprintf("Properties.%s", [name])
  some conditions in _hardcoded_arn_branches(id, path)
}

# The whole Properties chosen by Fn::If: each property a branch writes.
violation contains with_scenario(
  make_diag_at(
    "W9002", "WARN", id, path,
    sprintf("Property '%s' has a hardcoded ARN - use Ref, GetAtt, or a parameter instead", [name])
  ),
  conditions
) if {
  cfn_rule_active("W9002")
  some id, resource in input.resources
  resource.properties["Fn::If"]
  some name in chosen_property_names(id)
  endswith(name, "Arn")
  path := sprintf("Properties.%s", [name])
  some conditions in _hardcoded_arn_branches(id, path)
}

# The scenarios of the branches of the value at the path that are a hardcoded ARN: each branch
# a condition can choose is read as if it were written directly.
_hardcoded_arn_branches(id, path) := {alternative.conditions |
  some alternative in value_alternatives(id, path)
  value := alternative.value
  is_string(value)
  startswith(value, "arn:")
  not _aws_owned_arn(value)
  branch := scenario_source_path(id, path, alternative.conditions)
  not is_from_intrinsic(id, branch)
}

# An ARN whose account field is "aws" (a managed policy, for one) or empty (a certificate
# template, for one) is the same in every account.
_aws_owned_arn(value) if split(value, ":")[4] in {"aws", ""}
