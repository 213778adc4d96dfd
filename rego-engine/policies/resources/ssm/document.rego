package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3051", "ERROR", document, "Properties.Content", "SSM Document Content must include 'schemaVersion'"
  ),
  conditions
) if {
  cfn_rule_active("E3051")
  some document in resources_of_type("AWS::SSM::Document")
  some conditions in _object_without_members(document, "Properties.Content", ["schemaVersion"])
}
