package resources

import rego.v1

_snapstart_has_version(function) if {
  some version in resources_of_type("AWS::Lambda::Version")
  follow_ref(version, "Properties.FunctionName") == function
}

violation contains make_diag_full(
  "W2530", "WARN", function, "Properties.SnapStart",
  "SnapStart is enabled but no AWS::Lambda::Version resource is attached",
  "Add an AWS::Lambda::Version resource that references this function", ""
) if {
  cfn_rule_active("W2530")
  some function in _snapstart_published_functions
  not _snapstart_has_version(function)
}
