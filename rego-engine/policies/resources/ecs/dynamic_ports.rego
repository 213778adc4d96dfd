package resources

import rego.v1

# Services whose load balancer sends traffic to a container mapped to host port 0: the
# service, the container, the target group and the target group's resource object.
_ecs_dynamic_port_bindings contains [service, lb.ContainerName, group, group_resource] if {
  some service in resources_of_type("AWS::ECS::Service")
  task := follow_ref(service, "Properties.TaskDefinition")
  task_resource := get_resource(task)
  load_balancers := resolve(service, "Properties.LoadBalancers")
  is_array(load_balancers)
  some i, lb in load_balancers
  is_object(lb)
  containers := object.get(task_resource, ["properties", "ContainerDefinitions"], [])
  some container in containers
  is_object(container)
  container.Name == lb.ContainerName
  some mapping in object.get(container, "PortMappings", [])
  is_object(mapping)
  coerce_port_to_string(object.get(mapping, "ContainerPort", null)) == coerce_port_to_string(lb.ContainerPort)
  coerce_port_to_string(object.get(mapping, "HostPort", -1)) == "0"
  group := follow_ref(service, sprintf("Properties.LoadBalancers.%d.TargetGroupArn", [i]))
  group_resource := get_resource(group)
}

_ecs_dynamic_port_related(service) := [{
  "resource": service,
  "path": "Properties.LoadBalancers",
  "message": "Dynamic host port defined here",
}]

# The health-check ports of a target group that are known, as text.
_ecs_health_check_ports(group) := {port |
  some value in resolve_all(group, "Properties.HealthCheckPort")
  is_string(value)
  port := value
} | {port |
  some value in resolve_all(group, "Properties.HealthCheckPort")
  is_number(value)
  port := sprintf("%v", [value])
}

violation contains make_diag_related(
  "W3049", "WARN", group, "Properties.HealthCheckPort",
  sprintf(
    "Container '%s' uses dynamic host port 0, so each task registers on an ephemeral port, but TargetGroup '%s' health-checks the fixed port '%s'. The health check will not follow the traffic port unless '%s' is separately served on every target. Use HealthCheckPort 'traffic-port' to health-check the port each target actually receives traffic on",
    [container, group, port, port]
  ),
  _ecs_dynamic_port_related(service)
) if {
  cfn_rule_active("W3049")
  some [service, container, group, _] in _ecs_dynamic_port_bindings
  some port in _ecs_health_check_ports(group)
  port != "traffic-port"
}

violation contains make_diag_related(
  "I3049", "INFO", group, "Properties.HealthCheckPort",
  sprintf(
    "Container '%s' uses dynamic host port 0; TargetGroup '%s' omits HealthCheckPort, which defaults to 'traffic-port', so the health check follows each task's ephemeral port - the correct behavior for dynamic port mapping",
    [container, group]
  ),
  _ecs_dynamic_port_related(service)
) if {
  cfn_rule_active("I3049")
  some [service, container, group, group_resource] in _ecs_dynamic_port_bindings
  not "HealthCheckPort" in object.keys(object.get(group_resource, "properties", {}))
}
