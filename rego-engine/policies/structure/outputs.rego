package structure

import rego.v1

_output_source_prefix := "__output__"

_output_pseudo_params := {
  "AWS::AccountId",
  "AWS::NotificationARNs",
  "AWS::NoValue",
  "AWS::Partition",
  "AWS::Region",
  "AWS::StackId",
  "AWS::StackName",
  "AWS::URLSuffix",
}

_output_sam_implicit := object.get(input, "samImplicitResources", [])

_output_edges contains edge if {
  some edge in input.edges
  # The prefix written out: asked of every edge of the template.
  startswith(edge.source, "__output__")
}

# A reference inside a branch of Fn::If holds under that branch (undefined for branches that
# cannot hold together).
_output_edge_conditions(edge) := {} if not contains(edge.sourcePath, "Fn::If")

_output_edge_conditions(edge) := branch.conditions if {
  contains(edge.sourcePath, "Fn::If")
  branch := reference_branch(edge.source, edge.sourcePath, object.get(edge, "conditionContext", ""))
}

_output_getatt_exempt(resource_type, _) if resource_type in {
  "AWS::CloudFormation::Stack",
  "AWS::CloudFormation::CustomResource",
  "AWS::CloudFormation::Macro",
}

_output_getatt_exempt(resource_type, _) if startswith(resource_type, "Custom::")

_output_getatt_exempt("AWS::ServiceCatalog::CloudFormationProvisionedProduct", attr) if startswith(attr, "Outputs.")

_output_has_unexpanded_resources if {
  some _, resource in input.resources
  endswith(resource.resourceType, "::MODULE")
}

_output_has_unexpanded_resources if {
  some id, _ in input.resources
  contains(id, "Fn::ForEach")
}

# Whether a GetAtt at this source path stands where the output expects a string: as the value
# itself, or as an argument of another function, looking through the branches of Fn::If.
_output_string_position(path) if endswith(path, "/Value")

_output_string_position(path) if {
  pieces := split(path, "/Value")
  count(pieces) >= 2
  tail := pieces[count(pieces) - 1]
  segments := [s | some s in split(substring(tail, 1, -1), "."); s != ""]
  _output_segments_in_string_position(segments)
}

_output_segments_in_string_position(segments) if {
  stops := [i | some i, s in segments; i % 2 == 0; s != "Fn::If"]
  count(stops) == 0
}

_output_segments_in_string_position(segments) if {
  stops := [i | some i, s in segments; i % 2 == 0; s != "Fn::If"]
  count(stops) > 0
  startswith(segments[min(stops)], "Fn::")
}

# An output written without a Value: the model writes null, or stands a marker in for it. Asked
# in the bodies, without a call per output; both ways give the same finding.
violation contains diag if {
  cfn_rule_active("F0040")
  some name, output in input.outputs
  object.get(output, "value", null) == null
  msg := sprintf("Output '%s' is missing required 'Value' property", [name])
  diag := make_diag_at("F0040", "FATAL", "", sprintf("Outputs/%s", [name]), msg)
}

violation contains diag if {
  cfn_rule_active("F0040")
  some name, output in input.outputs
  output.value.__dynamic = "missing output value"
  msg := sprintf("Output '%s' is missing required 'Value' property", [name])
  diag := make_diag_at("F0040", "FATAL", "", sprintf("Outputs/%s", [name]), msg)
}

# A value whose branch is AWS::NoValue is missing where that branch is chosen.
violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F0040")
  some name, output in input.outputs
  output.value.__conditional
  some conditions in output_value_removed_scenarios(name)
  msg := sprintf("Output '%s' is missing required 'Value' property", [name])
  diag := make_diag_at("F0040", "FATAL", "", sprintf("Outputs/%s", [name]), msg)
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F6101")
  some edge in _output_edges
  conditions := _output_edge_conditions(edge)
  edge.kind = "GetAtt"
  resource := input.resources[edge.target]
  not _output_getatt_exempt(resource.resourceType, edge.attr)
  # A resource the serverless transform makes, read by its referenceable name ("${MyApi.Stage}").
  not concat(".", [edge.target, split(edge.attr, ".")[0]]) in _output_sam_implicit
  attributes := getatt_attribute_names(resource.resourceType)
  not edge.attr in attributes
  msg := sprintf("'%s' is not one of %s", [edge.attr, render_list(attributes)])
  diag := make_diag_at("F6101", "FATAL", "", sprintf("%s.1", [edge.sourcePath]), msg)
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F6101")
  some edge in _output_edges
  conditions := _output_edge_conditions(edge)
  edge.kind = "Sub"
  not input.resources[edge.target]
  not input.parameters[edge.target]
  not edge.target in _output_pseudo_params
  not edge.target in _output_sam_implicit
  not split(edge.target, ".")[0] in _output_sam_implicit
  msg := sprintf(
    "Fn::Sub variable '${%s}' does not reference a valid resource, parameter, or pseudo-parameter",
    [edge.target]
  )
  diag := make_diag_at("F6101", "FATAL", "", edge.sourcePath, msg)
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F6101")
  some edge in _output_edges
  conditions := _output_edge_conditions(edge)
  edge.kind = "GetAtt"
  not input.resources[edge.target]
  not edge.target in _output_sam_implicit
  not _output_has_unexpanded_resources
  msg := sprintf("GetAtt '%s.%s' references a resource that does not exist", [edge.target, edge.attr])
  diag := make_diag_at("F6101", "FATAL", "", sprintf("%s.0", [edge.sourcePath]), msg)
}

violation contains with_scenario(diag, conditions) if {
  cfn_rule_active("F6101")
  some edge in _output_edges
  conditions := _output_edge_conditions(edge)
  edge.kind = "GetAtt"
  resource := input.resources[edge.target]
  _output_string_position(edge.sourcePath)
  returned := getatt_return_type(resource.resourceType, edge.attr)
  not returned in {"string", "array"}
  output := substring(edge.source, count(_output_source_prefix), -1)
  msg := sprintf(
    "Output '%s': GetAtt '%s.%s' returns type '%s', not 'string'",
    [output, edge.target, edge.attr, returned]
  )
  diag := make_diag_at("F6101", "FATAL", "", edge.sourcePath, msg)
}
