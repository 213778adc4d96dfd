package best_practices

import rego.v1

# An Fn::Sub inside a branch is there only where its branch is chosen.
violation contains with_scenario(
  make_diag_at("W1020", "WARN", id, path, "Fn::Sub isn't needed because there are no variables"),
  branch.conditions
) if {
  cfn_rule_active("W1020")
  some id
  path := input.resources[id].redundantSubs[_]
  # Asked only once a resource has a redundant Fn::Sub, and once per validation.
  not _sam_transform
  branch := source_path_branch(id, path)
}

_sam_transform if has_transform("AWS::Serverless-2016-10-31")
