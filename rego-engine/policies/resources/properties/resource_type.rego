package resources

import rego.v1

# A macro rewrites the template before the service reads it and may consume resource types of
# its own, so under one no type is reported as unknown. A macro's name is outside the "AWS::"
# namespace, which only AWS's own transforms use.
_resource_type_under_macro if {
  some transform in object.get(input, ["template", "transforms"], [])
  not startswith(transform, "AWS::")
}

violation contains make_diag(
  "F3006", "FATAL", name, sprintf("Unknown resource type '%s'", [type])
) if {
  cfn_rule_active("F3006")
  some name, resource in input.resources
  # Read from the record once; the tests below ask the local.
  type := resource.resourceType
  # Nearly every type is known: the lookup goes first and settles it.
  not _known_resource_type_set[type]
  is_string(type)
  startswith(type, "AWS::")
  not endswith(type, "::MODULE")
  # The marker every CDK-synthesised stack carries: deployable, though no schema describes it.
  type != "AWS::CDK::Metadata"
  # Asked only of an unknown type.
  not _resource_type_under_macro
}

# The known types as a set: a hashed lookup per resource instead of a scan of the list. Read
# from the data alone, so built once and kept across validations.
_known_resource_type_set := {type | some type in data.known_resource_types}

# The resource types of the template, once per validation: rules driven by a table of types
# ask the table about these few instead of asking the template about every type of the table.
_template_types := {resource.resourceType | some resource in input.resources}
