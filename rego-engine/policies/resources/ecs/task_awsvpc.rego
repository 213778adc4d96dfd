package resources

import rego.v1

# The alternatives of one port mapping of a task definition's container: each way the
# conditions choose it, a member only deployment knows (a Ref) leaving the two ports beside it
# to compare.
_awsvpc_mapping_alternatives(id, ci, pi) := known_alternatives(
  id, sprintf("Properties.ContainerDefinitions.%d.PortMappings.%d", [ci, pi])
)

# The authored indexes of the list at the path, in every alternative of it.
_awsvpc_indexes(id, path) := numbers.range(0, n - 1) if {
  n := most_list_items(id, path)
  n > 0
}

# Each container and port mapping at its authored position, however conditions choose them;
# each mapping is paired with the network mode only where their conditions hold together, and
# holds under both.
violation contains with_scenario(
  make_diag_full(
    "E3053", "ERROR", id, sprintf("Properties.ContainerDefinitions[%d].PortMappings[%d].HostPort", [ci, pi]),
    sprintf("HostPort %v must equal ContainerPort %v when NetworkMode is awsvpc", [host, container_port]),
    "Set HostPort equal to ContainerPort or remove HostPort", ""
  ),
  object.union(mode.conditions, mapping.conditions)
) if {
  cfn_rule_active("E3053")
  some id in resources_of_type("AWS::ECS::TaskDefinition")
  some mode in properties_scenarios(id, ["NetworkMode"])
  mode.properties.NetworkMode = "awsvpc"
  _resource_scenario_reachable(id, mode.conditions)
  some ci in _awsvpc_indexes(id, "Properties.ContainerDefinitions")
  some pi in _awsvpc_indexes(id, sprintf("Properties.ContainerDefinitions.%d.PortMappings", [ci]))
  some mapping in _awsvpc_mapping_alternatives(id, ci, pi)
  _scenario_conditions_compatible(id, mode.conditions, mapping.conditions)
  is_object(mapping.value)
  host := coerce_port_to_string(object.get(mapping.value, "HostPort", null))
  container_port := coerce_port_to_string(object.get(mapping.value, "ContainerPort", null))
  host != container_port
}
