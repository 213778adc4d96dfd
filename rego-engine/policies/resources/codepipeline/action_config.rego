package resources

import rego.v1

_action_config_input_names(action) := {artifact.Name |
  some artifact in object.get(action, "InputArtifacts", [])
  is_object(artifact)
  artifact.Name
}

violation contains make_diag_full(
  "E3703", "ERROR", id, sprintf("Properties.Stages[%d].Actions[%d].Configuration.TemplatePath", [s, a]),
  sprintf("TemplatePath artifact '%s' is not one of the InputArtifacts", [artifact]),
  "Use an artifact name from InputArtifacts as the prefix of TemplatePath", ""
) if {
  cfn_rule_active("E3703")
  some id in resources_of_type("AWS::CodePipeline::Pipeline")
  stages := resolve(id, "Properties.Stages")
  is_array(stages)
  some s, stage in stages
  is_object(stage)
  some a, action in object.get(stage, "Actions", [])
  configuration := object.get(action, "Configuration", {})
  is_object(configuration)
  path := configuration.TemplatePath
  is_string(path)
  contains(path, "::")
  artifact := split(path, "::")[0]
  not artifact in _action_config_input_names(action)
}
