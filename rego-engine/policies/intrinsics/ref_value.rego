package intrinsics

import rego.v1

# The references to a parameter with a text default at a property whose value the checks
# below know: an image, a CIDR block or a VPC.
_ref_value_refs contains [id, ref, param] if {
  some id, refs in _ref_refs
  some ref in refs
  # A reference to a resource or a pseudo-parameter is settled by a lookup: asked before the
  # path is matched.
  param := input.parameters[ref.target]
  # The record holds a text or null: compared with null, without a call.
  param["default"] != null
  # A reference in a branch of an Fn::If feeds the property above the branch steps.
  regex.match(`(ImageId|CidrBlock|VpcId)(\.Fn::If\.[12])*$`, ref.sourcePath)
  not _nested_stack_parameter(id, ref.sourcePath)
}

# A nested stack's parameters are texts the child template types, whatever their names.
_nested_stack_parameter(id, path) if {
  startswith(path, "Properties.Parameters.")
  effective_resource_type(input.resources[id].resourceType) == "AWS::CloudFormation::Stack"
}

# One body for the three checks: the set is nearly always empty, and each body run costs even then.
violation contains diag if {
  cfn_rule_active("W1030")
  some [id, ref, param] in _ref_value_refs
  branch := _ref_branch(id, ref)
  found := _ref_value_diag(id, ref.target, branch.path, param)
  # Where the branch (or the resource's Condition) rules the Default out, the reference never
  # takes it.
  parameter_default_ruled_out(id, ref.target, branch.conditions) == false
  diag := with_scenario(found, branch.conditions)
}

# At most one definition answers for a reference: its path ends with one of the three names.
_ref_value_diag(id, target, path, param) := diag if {
  param.type = "String"
  endswith(path, "ImageId")
  not regex.match(`^ami-([0-9a-f]{8}|[0-9a-f]{17})$`, param["default"])
  msg := sprintf("{'Ref': '%s'} is not a 'AWS::EC2::Image.Id' when 'Ref' is resolved", [target])
  diag := make_diag_full("W1030", "WARN", id, path, msg, "Use parameter type AWS::EC2::Image::Id", "")
}

_ref_value_diag(id, target, path, param) := diag if {
  param.type = "String"
  endswith(path, "CidrBlock")
  not is_valid_cidr_strict(param["default"])
  msg := sprintf("{'Ref': '%s'} is not a 'ipv4-network' when 'Ref' is resolved", [target])
  fix := "Validate the parameter value matches CIDR format"
  diag := make_diag_full("W1030", "WARN", id, path, msg, fix, "")
}

_ref_value_diag(id, target, path, param) := diag if {
  param.type = "AWS::EC2::VPC::Id"
  endswith(path, "VpcId")
  not regex.match(`^vpc-(([0-9A-Fa-f]{8})|([0-9A-Fa-f]{17}))$`, param["default"])
  msg := sprintf(
    "{'Ref': '%s'} is not a 'AWS::EC2::VPC.Id' with pattern '^vpc-(([0-9A-Fa-f]{8})|([0-9A-Fa-f]{17}))$' when 'Ref' is resolved",
    [target]
  )
  diag := make_diag_full("W1030", "WARN", id, path, msg, "", "")
}
