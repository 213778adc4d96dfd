#pragma once
// The builtin over ECS services whose load balancer reaches a container mapped to the dynamic
// host port 0, with the health-check port of the target group behind it.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// health_checks_on_dynamic_ports(): [{"service", "container", "group", "port" (absent where
// the target group leaves HealthCheckPort out), "conditions"}, ...], each under the scenario
// that its load-balancer element, container mapping and health-check port hold in together.
NativeResult health_checks_on_dynamic_ports(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
