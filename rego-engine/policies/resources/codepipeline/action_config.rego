package resources

import rego.v1

_action_config_input_names(action) := {artifact.Name |
  some artifact in object.get(action, "InputArtifacts", [])
  is_object(artifact)
  artifact.Name
}

_action_config_indexes(id, path) := numbers.range(0, n - 1) if {
  n := most_list_items(id, path)
  n > 0
}

# Each action at its authored position, once per way the conditions choose it.
violation contains with_scenario(make_diag_full(
  "E3703", "ERROR", id, sprintf("Properties.Stages[%d].Actions[%d].Configuration.TemplatePath", [s, a]),
  sprintf("TemplatePath artifact '%s' is not one of the InputArtifacts", [artifact]),
  "Use an artifact name from InputArtifacts as the prefix of TemplatePath", ""
), alternative.conditions) if {
  cfn_rule_active("E3703")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  some s in _action_config_indexes(id, "Properties.Stages")
  some a in _action_config_indexes(id, sprintf("Properties.Stages.%d.Actions", [s]))
  some alternative in known_alternatives(id, sprintf("Properties.Stages.%d.Actions.%d", [s, a]))
  action := object.get(alternative, "value", null)
  is_object(action)
  configuration := object.get(action, "Configuration", {})
  is_object(configuration)
  path := configuration.TemplatePath
  is_string(path)
  contains(path, "::")
  artifact := split(path, "::")[0]
  not artifact in _action_config_input_names(action)
}
