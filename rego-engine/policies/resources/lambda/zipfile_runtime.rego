package resources

import rego.v1

violation contains make_diag(
  "E3677", "ERROR", function,
  sprintf("Runtime '%s' is not supported with Code.ZipFile - use nodejs or python", [runtime])
) if {
  cfn_rule_active("E3677")
  some function in resources_of_type("AWS::Lambda::Function")
  resolve(function, "Properties.Code.ZipFile") != null
  runtime := resolve(function, "Properties.Runtime")
  is_string(runtime)
  not startswith(runtime, "nodejs")
  not startswith(runtime, "python")
}
