package resources

import rego.v1

_attribute_mismatch_part(label, names) := sprintf("%s: [%s]", [label, concat(", ", names)])

_attribute_mismatch_text(item) := concat("; ", [part |
  some [label, key] in [["missing definitions", "missing"], ["unused definitions", "unused"]]
  names := object.get(item, key, [])
  count(names) > 0
  part := _attribute_mismatch_part(label, names)
])

# One finding per scenario of each disagreement: a template of the table has one of them.
violation contains with_scenario(
  make_diag_full(
    "E3039", "ERROR", id, "Properties",
    sprintf("AttributeDefinitions does not match KeySchema attributes. %s", [_attribute_mismatch_text(item)]),
    "", ""
  ),
  conditions
) if {
  cfn_rule_active("E3039")
  some id in resources_of_type("AWS::DynamoDB::Table")
  some item in dynamodb_scenario_analysis(id).attribute_mismatches
  some conditions in item.scenarios
}
