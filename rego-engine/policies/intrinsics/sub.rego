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

_sub_target_known(target) if input.resources[target]

_sub_target_known(target) if input.parameters[target]

_sub_target_known(target) if target in pseudo_params_sub

_sub_target_known(target) if target in object.get(input, "samImplicitResources", [])

# An attribute of a resource the serverless transform makes: "${FnUrl.FunctionUrl}".
_sub_target_known(target) if split(target, ".")[0] in object.get(input, "samImplicitResources", [])

violation contains diag if {
  cfn_rule_active("F1018")
  some id, resource in input.resources
  some ref in resource.outgoingRefs
  ref.kind == "Sub"
  not _sub_target_known(ref.target)
  msg := sprintf(
    "Fn::Sub variable '${%s}' does not reference a valid resource, parameter, or pseudo-parameter",
    [ref.target]
  )
  diag := make_diag_full("F1018", "FATAL", id, ref.sourcePath, msg, "", "")
}
