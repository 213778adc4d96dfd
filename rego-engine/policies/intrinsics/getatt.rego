package intrinsics

import rego.v1

_getatt_refs contains [id, ref] if {
  some id, resource in input.resources
  some ref in resource.outgoingRefs
  ref.kind = "GetAtt"
}

_getatt_unchecked_type(t) if t in {
  "AWS::CloudFormation::Stack",
  "AWS::CloudFormation::CustomResource",
  "AWS::CloudFormation::Macro",
}

_getatt_unchecked_type(t) if startswith(t, "Custom::")

_getatt_open_attribute("AWS::ServiceCatalog::CloudFormationProvisionedProduct", attr) if startswith(attr, "Outputs.")

# A resource the serverless transform makes, read by its referenceable name ("${MyApi.Stage}").
_getatt_sam_referenceable(ref) if {
  concat(".", [ref.target, split(ref.attr, ".")[0]]) in object.get(input, "samImplicitResources", [])
}

_getatt_attribute_formats := {
  "AWS::EC2::SecurityGroup": {"GroupId": "AWS::EC2::SecurityGroup.Id", "GroupName": "AWS::EC2::SecurityGroup.Name"},
  "AWS::EC2::VPC": {"DefaultSecurityGroup": "AWS::EC2::SecurityGroup.Id"},
  "AWS::Logs::LogGroup": {"Arn": "AWS::Logs::LogGroup.Arn"},
}

_getatt_destination_format(path) := "AWS::EC2::SecurityGroup.Id" if contains(path, "GroupSet")

_getatt_destination_format(path) := "AWS::Logs::LogGroup.Name" if contains(path, "awslogs-group")

violation contains diag if {
  cfn_rule_active("E9004")
  some [id, ref] in _getatt_refs
  resource_type := input.resources[ref.target].resourceType
  # A known attribute settles nearly every reference: asked before the type is looked at.
  attributes := getatt_attribute_names(resource_type)
  not ref.attr in attributes
  not _getatt_unchecked_type(resource_type)
  not _getatt_open_attribute(resource_type, ref.attr)
  not _getatt_sam_referenceable(ref)
  msg := sprintf("'%s' is not one of %s", [ref.attr, render_list(attributes)])
  fix := "Check the resource type documentation for valid GetAtt attributes"
  diag := make_diag_full("E9004", "ERROR", id, ref.sourcePath, msg, fix, "")
}

violation contains diag if {
  cfn_rule_active("F1020")
  some [id, ref] in _getatt_refs
  not input.resources[ref.target]
  # Asked only once a reference names no resource.
  not _has_parse_errors
  not ref.target in object.get(input, "samImplicitResources", [])
  not _names_module_resource(ref.target)
  msg := sprintf("Fn::GetAtt references non-existent resource '%s'", [ref.target])
  fix := "Check that the GetAtt target resource exists in the template"
  diag := make_diag_full("F1020", "FATAL", id, "", msg, fix, "")
}

violation contains diag if {
  cfn_rule_active("E1040")
  some [id, ref] in _getatt_refs
  resource_type := input.resources[ref.target].resourceType
  format := _getatt_attribute_formats[resource_type][ref.attr]
  destination := _getatt_destination_format(ref.sourcePath)
  destination != format
  msg := sprintf(
    "{'Fn::GetAtt': ['%s', '%s']} does not match destination format of '%s'",
    [ref.target, ref.attr, destination]
  )
  diag := make_diag_full("E1040", "ERROR", id, ref.sourcePath, msg, "Use the correct GetAtt attribute", "")
}
