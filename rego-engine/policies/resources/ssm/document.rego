package resources

import rego.v1

violation contains make_diag_at(
  "E3051", "ERROR", document, "Properties.Content", "SSM Document Content must include 'schemaVersion'"
) if {
  cfn_rule_active("E3051")
  some document in resources_of_type("AWS::SSM::Document")
  content := resolve(document, "Properties.Content")
  is_object(content)
  object.get(content, "schemaVersion", null) == null
}
