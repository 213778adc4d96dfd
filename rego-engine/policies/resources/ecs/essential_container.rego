package resources

import rego.v1

violation contains make_diag(
  "E3042", "ERROR", id,
  "At least one container definition must have Essential set to true"
) if {
  cfn_rule_active("E3042")
  some id in resources_of_type("AWS::ECS::TaskDefinition")
  containers := resolve(id, "Properties.ContainerDefinitions")
  is_array(containers)
  count(containers) > 1
  every container in containers {
    object.get(container, "Essential", null) == false
  }
}
