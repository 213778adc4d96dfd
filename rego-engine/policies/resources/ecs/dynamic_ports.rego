package resources

import rego.v1

_ecs_dynamic_port_related(service) := [{
  "resource": service,
  "path": "Properties.LoadBalancers",
  "message": "Dynamic host port defined here",
}]

# Each finding holds under the scenario in which the load-balancer element, the container's
# mapping to host port 0 and the target group's health-check port hold together.
violation contains with_scenario(make_diag_related(
  "W3049", "WARN", found.group, "Properties.HealthCheckPort",
  sprintf(
    "Container '%s' uses dynamic host port 0, so each task registers on an ephemeral port, but TargetGroup '%s' health-checks the fixed port '%s'. The health check will not follow the traffic port unless '%s' is separately served on every target. Use HealthCheckPort 'traffic-port' to health-check the port each target actually receives traffic on",
    [found.container, found.group, found.port, found.port]
  ),
  _ecs_dynamic_port_related(found.service)
), found.conditions) if {
  cfn_rule_active("W3049")
  some found in health_checks_on_dynamic_ports()
  found.port
}

violation contains with_scenario(make_diag_related(
  "I3049", "INFO", found.group, "Properties.HealthCheckPort",
  sprintf(
    "Container '%s' uses dynamic host port 0; TargetGroup '%s' omits HealthCheckPort, which defaults to 'traffic-port', so the health check follows each task's ephemeral port - the correct behavior for dynamic port mapping",
    [found.container, found.group]
  ),
  _ecs_dynamic_port_related(found.service)
), found.conditions) if {
  cfn_rule_active("I3049")
  some found in health_checks_on_dynamic_ports()
  not "port" in object.keys(found)
}
