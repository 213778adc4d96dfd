package resources

import rego.v1

violation contains make_diag_full(
  "E3053", "ERROR", id, sprintf("Properties.ContainerDefinitions[%d].PortMappings[%d].HostPort", [ci, pi]),
  sprintf("HostPort %v must equal ContainerPort %v when NetworkMode is awsvpc", [host, container_port]),
  "Set HostPort equal to ContainerPort or remove HostPort", ""
) if {
  cfn_rule_active("E3053")
  some id in resources_of_type("AWS::ECS::TaskDefinition")
  resolve(id, "Properties.NetworkMode") == "awsvpc"
  containers := resolve(id, "Properties.ContainerDefinitions")
  is_array(containers)
  some ci, container in containers
  mappings := object.get(container, "PortMappings", [])
  is_array(mappings)
  some pi, mapping in mappings
  host := coerce_port_to_string(object.get(mapping, "HostPort", null))
  container_port := coerce_port_to_string(object.get(mapping, "ContainerPort", null))
  host != container_port
}
