package resources

import rego.v1

violation contains with_scenario(
  make_diag(
    "E3677", "ERROR", function,
    sprintf("Runtime '%s' is not supported with Code.ZipFile - use nodejs or python", [runtime])
  ),
  code.conditions
) if {
  cfn_rule_active("E3677")
  some function in resources_of_type("AWS::Lambda::Function")
  some code in combined_alternatives([
    [function, "Properties.Code"], [function, "Properties.Code.ZipFile"],
    [function, "Properties.Runtime"],
  ])
  code.alternatives[0].kind == "object"
  code.alternatives[1].present
  runtime := code.alternatives[2].value
  is_string(runtime)
  not startswith(runtime, "nodejs")
  not startswith(runtime, "python")
}
