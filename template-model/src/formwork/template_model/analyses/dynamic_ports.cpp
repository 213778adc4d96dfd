/*
 * Joins the load-balancer elements of each ECS service to the host-port-0 mappings of the task
 * definition it refers to, then to the health-check port of the target group the element names.
 * For each service the mappings go into a hash table first, and each element alternative then
 * looks up its container name and port there. Conditions travel with the values, so a result
 * carries the merged scenario of its element, mapping and health check. Alternatives whose
 * container name, port or target group can't be determined drop out on the way.
 */
#include "formwork/template_model/analyses/dynamic_ports.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "formwork/common/keyed_hash.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::dynamic_ports {
namespace {

namespace rv = resolver;
using resolved_value::ConditionScenario;

// The scenarios under which the task maps a container (by name and container port) to host
// port 0, keyed by the name's length, ":", the name and the port. Built once per task, so each
// load-balancer element costs one lookup however long both lists are.
using DynamicMappings =
    std::unordered_map<std::string, std::vector<ConditionScenario>, KeyedStringHash, std::equal_to<>>;

// The length prefix keeps name and port apart: "web1" with "80" gives 4:web180, while "web" with
// "180" gives 3:web180.
std::string mapping_key(std::string_view name, std::string_view port) {
  return fmt::format("{}:{}{}", name.size(), name, port);
}

std::optional<std::string> known_text(const model::ResolvedValuePtr& value) {
  if (value == nullptr) return std::nullopt;
  const auto json = model::known_value_json(*value);
  if (!json || !json->is_string()) return std::nullopt;
  return json->get<std::string>();
}

// Container ports from the task and from the load balancer both pass through this one coercion, so
// the two sides of the lookup compare in the same text form.
std::optional<std::string> known_port(const model::ResolvedValuePtr& value) {
  if (value == nullptr) return std::nullopt;
  const auto json = model::known_value_json(*value);
  return json ? coercion::coerce_port_to_string(*json) : std::nullopt;
}

DynamicMappings dynamic_mappings(const model::SemanticModel& m, std::string_view task) {
  DynamicMappings out;
  const std::size_t containers = model::most_list_items(m, task, "Properties.ContainerDefinitions");
  for (std::size_t i = 0; i < containers; ++i) {
    const std::string name = fmt::format("Properties.ContainerDefinitions.{}.Name", i);
    const std::string mappings = fmt::format("Properties.ContainerDefinitions.{}.PortMappings", i);
    const std::size_t count = model::most_list_items(m, task, mappings);
    for (std::size_t j = 0; j < count; ++j) {
      const std::string host = fmt::format("{}.{}.HostPort", mappings, j);
      const std::string port = fmt::format("{}.{}.ContainerPort", mappings, j);
      // The order here fixes the indexes below: values[0] is the name, values[1] the host port,
      // values[2] the container port.
      const std::array<model::PathRead, 3> reads{{{task, name}, {task, host}, {task, port}}};
      for (auto& c : model::combined_alternatives(m, reads)) {
        const auto container = known_text(c.values[0]);
        const auto container_port = known_port(c.values[2]);
        // An absent or unknown HostPort is an empty optional, which differs from "0", so it is
        // skipped just like a fixed host port.
        if (!container || !container_port || known_port(c.values[1]) != std::string_view("0")) continue;
        // One key can gather several scenarios when the same mapping appears under different
        // conditions; the caller tries each in turn.
        out[mapping_key(*container, *container_port)].push_back(std::move(c.scenario));
      }
    }
  }
  return out;
}

// The resource a reference names, when it is one of the template's resources.
std::optional<std::string> referenced_resource(const model::SemanticModel& m, const model::ResolvedValuePtr& value) {
  const auto* reference = value == nullptr ? nullptr : value->as<rv::Reference>();
  if (reference == nullptr) return std::nullopt;
  if (m.resources.find(reference->target) == nullptr) return std::nullopt;
  return reference->target;
}

}  // namespace

std::vector<HealthCheckOnDynamicPort> health_checks_on_dynamic_ports(const model::SemanticModel& m) {
  std::vector<HealthCheckOnDynamicPort> out;
  for (const std::string& service : model::resources_of_type(m, "AWS::ECS::Service")) {
    const auto task = model::follow_ref(m, service, "Properties.TaskDefinition");
    if (!task) continue;
    const std::size_t elements = model::most_list_items(m, service, "Properties.LoadBalancers");
    if (elements == 0) continue;
    const DynamicMappings dynamic = dynamic_mappings(m, *task);
    if (dynamic.empty()) continue;
    for (std::size_t i = 0; i < elements; ++i) {
      const std::string name = fmt::format("Properties.LoadBalancers.{}.ContainerName", i);
      const std::string port = fmt::format("Properties.LoadBalancers.{}.ContainerPort", i);
      const std::string group = fmt::format("Properties.LoadBalancers.{}.TargetGroupArn", i);
      // Here the container port comes second and the target group third, unlike the reads of the
      // task's mappings.
      const std::array<model::PathRead, 3> reads{{{service, name}, {service, port}, {service, group}}};
      for (const auto& c : model::combined_alternatives(m, reads)) {
        const auto container = known_text(c.values[0]);
        const auto container_port = known_port(c.values[1]);
        const auto target_group = referenced_resource(m, c.values[2]);
        if (!container || container->empty() || !container_port || !target_group) continue;
        const auto mapped = dynamic.find(mapping_key(*container, *container_port));
        if (mapped == dynamic.end()) continue;
        const std::array<std::string_view, 3> ids{service, *task, *target_group};
        const auto health_checks = model::value_alternatives(m, *target_group, "Properties.HealthCheckPort");
        for (const ConditionScenario& mapping : mapped->second) {
          // Merging changes the scenario, so each mapping starts from a fresh copy of the
          // element's; a mapping that contradicts it is passed over.
          ConditionScenario bound = c.scenario;
          if (!bound.merge(mapping)) continue;
          for (const auto& health_check : health_checks) {
            ConditionScenario scenario = bound;
            // Agreement between the scenarios is not enough: the merged one must also be reachable
            // for the service, the task and the target group together.
            if (!scenario.merge(health_check.scenario) || !model::scenario_reachable_for(m, scenario, ids)) continue;
            std::optional<std::string> fixed;
            // With HealthCheckPort left out, `fixed` stays empty and the result is still reported,
            // without a port.
            if (health_check.present()) {
              const auto json = model::known_value_json(*health_check.value);
              if (json && json->is_string()) fixed = json->get<std::string>();
              else if (json && json->is_number()) fixed = json->dump();
              // A port that is present but neither a known string nor a known number leaves
              // `fixed` empty too, and is dropped here; a number such as 8080 has become "8080".
              if (!fixed || *fixed == "traffic-port") continue;
            }
            out.push_back({service, *container, *target_group, std::move(fixed), std::move(scenario)});
          }
        }
      }
    }
  }
  return out;
}

}  // namespace formwork::template_model::dynamic_ports
