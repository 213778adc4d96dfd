package intrinsics

import rego.v1

pseudo_params := {
  "AWS::AccountId",
  "AWS::NotificationARNs",
  "AWS::NoValue",
  "AWS::Partition",
  "AWS::Region",
  "AWS::StackId",
  "AWS::StackName",
  "AWS::URLSuffix",
}

_sam_implicit := object.get(input, "samImplicitResources", [])

_has_parse_errors if object.get(input, "hasParseErrors", false) == true

# The resources of a module type. A resource a module creates is named by the module's ID
# followed by the module's own logical ID, joined or after a dot ("StoreBucket", "Store.Bucket").
_module_ids := {id | some id, resource in input.resources; endswith(resource.resourceType, "::MODULE")}

_names_module_resource(name) if {
  some id in _module_ids
  startswith(name, id)
  name != id
}

_ref_format_fix := "Use a Ref to a resource whose type matches the expected format"

_ref_fix := "Check that the Ref target exists as a resource, parameter, or pseudo-parameter"

_has_foreach_resource if {
  some id, _ in input.resources
  contains(id, "Fn::ForEach")
}

# Each resource's references of kind Ref, gathered once per validation: the checks of
# Refs below read these instead of every reference of every resource. Kept as a list per
# resource rather than one list of (resource, reference) pairs, which costs a pair per
# reference to build and to take apart.
_ref_refs[id] := [ref |
  some ref in resource.outgoingRefs
  ref.kind = "Ref"
] if {
  some id, resource in input.resources
}

_valid_ref_targets := sort(array.concat(
  array.concat([id | some id, _ in input.resources], [name | some name, _ in object.get(input, "parameters", {})]),
  [p | some p in pseudo_params]
))

# Rendered once per validation: every F1020 message lists them all.
_valid_ref_targets_text := render_list(_valid_ref_targets)

# Destination formats of a Ref by the property it is written at.
_ref_destination_suffixes := [
  ["VpcId", "AWS::EC2::VPC.Id"],
  ["SubnetId", "AWS::EC2::Subnet.Id"],
  ["NetworkInterfaceId", "AWS::EC2::NetworkInterface.Id"],
  ["SecurityGroupId", "AWS::EC2::SecurityGroup.Id"],
]

_ref_format_types := {
  "AWS::EC2::VPC.Id": "AWS::EC2::VPC",
  "AWS::EC2::Subnet.Id": "AWS::EC2::Subnet",
  "AWS::EC2::NetworkInterface.Id": "AWS::EC2::NetworkInterface",
  "AWS::EC2::SecurityGroup.Id": "AWS::EC2::SecurityGroup",
}

_ref_destination_format(path) := format if {
  some [suffix, format] in _ref_destination_suffixes
  endswith(path, suffix)
}

violation contains diag if {
  cfn_rule_active("F1010")
  some id, refs in _ref_refs
  some ref in refs
  # A Ref names a resource, a parameter, a pseudo-parameter or a resource the serverless
  # transform makes; asked in that order, each a lookup of its own.
  not input.resources[ref.target]
  not input.parameters[ref.target]
  not ref.target in pseudo_params
  not ref.target in _sam_implicit
  not _names_module_resource(ref.target)
  msg := sprintf("Ref '%s' does not reference a valid resource, parameter, or pseudo-parameter", [ref.target])
  diag := make_diag_full("F1010", "FATAL", id, "", msg, _ref_fix, "")
}

violation contains diag if {
  cfn_rule_active("F1020")
  some id
  invalid := input.resources[id].invalidRefs[_]
  # Asked only once a resource has an invalid reference.
  not _has_parse_errors
  not _has_foreach_resource
  invalid.target != ""
  not invalid.target in _sam_implicit
  not _names_module_resource(invalid.target)
  listing_charge("F1020", ["'", invalid.target, "' is not one of ", _valid_ref_targets_text])
  msg := sprintf("'%s' is not one of %s", [invalid.target, _valid_ref_targets_text])
  diag := make_diag_full("F1020", "FATAL", id, invalid.path, msg, _ref_fix, "")
}

# A reference outside every Fn::If stands where it is written; one inside a branch stands at
# the property above the branch steps, under the branch's scenario (undefined for a branch that
# cannot be chosen).
_ref_branch(_, ref) := {"path": ref.sourcePath, "conditions": {}} if {
  not contains(ref.sourcePath, "Fn::If")
}

_ref_branch(id, ref) := reference_branch(id, ref.sourcePath, object.get(ref, "conditionContext", "")) if {
  contains(ref.sourcePath, "Fn::If")
}

# One body for both destination checks, which read the same references: each reference to a
# resource is handed to a function whose definitions answer for a format mismatch or for a
# security group named where its id is wanted. At most one answers: a path ending with
# SecurityGroupId wants a security group, so no mismatch is found for one.
violation contains diag if {
  cfn_rule_active("E1041")
  some id, refs in _ref_refs
  some ref in refs
  target := input.resources[ref.target]
  branch := _ref_branch(id, ref)
  found := _ref_destination_diag(id, ref, branch.path, target)
  diag := with_scenario(found, branch.conditions)
}

_ref_destination_diag(id, ref, path, target) := diag if {
  # Every destination the formats are known for ends with "Id": one ending test settles the
  # other paths before the suffixes are tried one by one.
  endswith(path, "Id")
  format := _ref_destination_format(path)
  target.resourceType != _ref_format_types[format]
  msg := sprintf("{'Ref': '%s'} does not match destination format of '%s'", [ref.target, format])
  diag := make_diag_full("E1041", "ERROR", id, ref.sourcePath, msg, _ref_format_fix, "")
}

_ref_destination_diag(id, ref, path, target) := diag if {
  target.resourceType == "AWS::EC2::SecurityGroup"
  endswith(path, "SecurityGroupId")
  has_property(ref.target, "VpcId") == false
  msg := sprintf(
    "{'Ref': '%s'} with formats ['AWS::EC2::SecurityGroup.Name'] does not match destination format of 'AWS::EC2::SecurityGroup.Id'",
    [ref.target]
  )
  diag := make_diag_full("E1041", "ERROR", id, ref.sourcePath, msg, _ref_format_fix, "")
}
