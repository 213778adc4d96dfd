package best_practices

import rego.v1

violation contains make_diag_at("W1020", "WARN", id, path, "Fn::Sub isn't needed because there are no variables") if {
  cfn_rule_active("W1020")
  some id
  path := input.resources[id].redundantSubs[_]
  # Asked only once a resource has a redundant Fn::Sub, and once per validation.
  not _sam_transform
}

_sam_transform if has_transform("AWS::Serverless-2016-10-31")
