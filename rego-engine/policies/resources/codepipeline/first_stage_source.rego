package resources

import rego.v1

# A first stage with a Source action, or with an action whose category only deployment knows.
_first_stage_has_source(stage) if {
  some action in object.get(stage, "Actions", [])
  action.ActionTypeId.Category == "Source"
}

_first_stage_has_source(stage) if {
  some action in object.get(stage, "Actions", [])
  category := action.ActionTypeId.Category
  not is_string(category)
}

violation contains with_scenario(
  make_diag_full(
    "E3700", "ERROR", id, "Properties.Stages[0]",
    "First stage of a pipeline must contain at least one Source action",
    "Add an action with ActionTypeId.Category=Source to the first stage", ""
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3700")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  some alternative in known_alternatives(id, "Properties.Stages")
  stages := alternative.value
  is_array(stages)
  count(stages) > 0
  is_object(stages[0])
  is_array(object.get(stages[0], "Actions", []))
  not _first_stage_has_source(stages[0])
}
