package resources

import rego.v1

# A version publishes the function its FunctionName refers to, by any kind of reference; a
# version that only depends on the function publishes another one.
_snapstart_version_edge(edge) if edge.sourcePath = "Properties.FunctionName"

_snapstart_version_edge(edge) if startswith(edge.sourcePath, "Properties.FunctionName.")

_snapstart_has_version(function) if {
  some edge in edges_to(function)
  _snapstart_version_edge(edge)
  get_resource(edge.source).resourceType == "AWS::Lambda::Version"
}

violation contains with_scenario(
  make_diag_full(
    "W2530", "WARN", function, "Properties.SnapStart",
    "SnapStart is enabled but no AWS::Lambda::Version resource is attached",
    "Add an AWS::Lambda::Version resource that references this function", ""
  ),
  conditions
) if {
  cfn_rule_active("W2530")
  some [function, conditions] in _snapstart_published_functions
  not _snapstart_has_version(function)
}
