package intrinsics

import rego.v1

pseudo_params_sub := {
  "AWS::AccountId",
  "AWS::NotificationARNs",
  "AWS::NoValue",
  "AWS::Partition",
  "AWS::Region",
  "AWS::StackId",
  "AWS::StackName",
  "AWS::URLSuffix",
}

violation contains diag if {
  cfn_rule_active("F1018")
  some id
  ref := input.resources[id].outgoingRefs[_]
  ref.kind = "Sub"
  # A variable names a resource, a parameter, a pseudo-parameter, a resource the serverless
  # transform makes or an attribute of one ("${FnUrl.FunctionUrl}"), or a resource a module
  # makes; asked in that order, each a lookup of its own.
  not input.resources[ref.target]
  not input.parameters[ref.target]
  not ref.target in pseudo_params_sub
  not ref.target in _sam_implicit
  not split(ref.target, ".")[0] in _sam_implicit
  not _names_module_resource(ref.target)
  msg := sprintf(
    "Fn::Sub variable '${%s}' does not reference a valid resource, parameter, or pseudo-parameter",
    [ref.target]
  )
  diag := make_diag_full("F1018", "FATAL", id, ref.sourcePath, msg, "", "")
}
