#pragma once
// ECS services whose load balancer sends traffic to a container port that the task definition
// maps to the dynamic host port 0, with the health-check port of the target group behind them.
// Every value is read through the reader of conditional values: the load-balancer element, the
// container's mapping and the health-check port under each branch that chooses them, paired
// only where their scenarios can hold together (and with each resource's Condition).
#include <optional>
#include <string>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::dynamic_ports {

struct HealthCheckOnDynamicPort {
  std::string service;
  std::string container;
  std::string target_group;
  // The fixed port the target group health-checks; none where it leaves HealthCheckPort out.
  std::optional<std::string> port;
  resolved_value::ConditionScenario scenario;
};

// In service order, then load-balancer element, then health-check alternative. A
// HealthCheckPort of "traffic-port", or one only deployment knows, gives nothing.
std::vector<HealthCheckOnDynamicPort> health_checks_on_dynamic_ports(const model::SemanticModel& m);

}  // namespace formwork::template_model::dynamic_ports
