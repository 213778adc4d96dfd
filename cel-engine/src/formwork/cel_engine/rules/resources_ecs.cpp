// ECS task definitions and services: all containers non-essential, Fargate with the DAEMON
// strategy, awsvpc host ports that differ from their container ports, and the health checks
// of target groups that reach dynamic host ports.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/template_model/analyses/dynamic_ports.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

bool is_string(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Folded item by item: each scenario under which the list holds two items or more, all stated
// non-essential, gives one finding holding under it.
void check_ecs_essential_containers(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // A container counts against the finding unless its Essential is the known boolean false.
  const auto essential_or_unknown = [](const template_model::resolver::ResolvedValuePtr& essential) {
    const auto known = known_alternative_json(essential);
    return !known || !known->is_boolean() || known->get<bool>();
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::TaskDefinition")) {
    for (const q::ListTally& tally :
         q::list_tallies(model, id, "Properties.ContainerDefinitions", "Essential", essential_or_unknown, 2)) {
      if (tally.items < 2 || tally.others > 0) continue;
      out.push_back(holding_under(
          validation_engine::make_resource_diagnostic(
              "E3042", "At least one container definition must have Essential set to true", model, id, ""),
          tally.scenario));
    }
  }
}

void check_ecs_fargate_daemon(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 2> NAMES = {"LaunchType", "SchedulingStrategy"};
  // One finding per scenario that pairs the two, holding under it.
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::Service")) {
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, NAMES)) {
      if (!is_string(member(s.known, "LaunchType"), "FARGATE") ||
          !is_string(member(s.known, "SchedulingStrategy"), "DAEMON"))
        continue;
      out.push_back(holding_under(
          validation_engine::make_resource_diagnostic(
              "E3044", "Fargate launch type does not support DAEMON scheduling strategy", model, id,
              "Properties.SchedulingStrategy", "Use REPLICA scheduling strategy with Fargate"),
          s.scenario));
    }
  }
}

// Each port mapping is paired with the network mode only where their conditions hold together.
void check_ecs_awsvpc_host_ports(const EvalContext& ctx, Findings& out) {
  static constexpr std::array<std::string_view, 1> NAMES = {"NetworkMode"};
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::TaskDefinition")) {
    std::vector<ConditionScenario> awsvpc;
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, NAMES)) {
      const Json* mode = member(s.known, "NetworkMode");
      if (mode != nullptr && *mode == "awsvpc") awsvpc.push_back(s.scenario);
    }
    if (awsvpc.empty()) continue;
    // Each container and port mapping at its authored position, however conditions choose them.
    const std::size_t containers = q::most_list_items(model, id, "Properties.ContainerDefinitions");
    // (path, message, scenario), each reported once.
    std::set<std::tuple<std::string, std::string, std::vector<std::pair<std::string, bool>>>> found;
    for (std::size_t i = 0; i < containers; ++i) {
      const std::size_t mappings =
          q::most_list_items(model, id, fmt::format("Properties.ContainerDefinitions.{}.PortMappings", i));
      for (std::size_t j = 0; j < mappings; ++j) {
        // Each way the conditions choose the mapping: a member only deployment knows (a Ref)
        // leaves the two ports beside it to compare.
        for (const auto& alternative :
             q::known_alternatives(model, id, fmt::format("Properties.ContainerDefinitions.{}.PortMappings.{}", i, j))) {
          if (!alternative.has_parts) continue;
          const Json* host = member(alternative.value, "HostPort");
          const Json* container = member(alternative.value, "ContainerPort");
          if (host == nullptr || container == nullptr) continue;
          const auto host_text = template_model::coercion::coerce_port_to_string(*host);
          const auto container_text = template_model::coercion::coerce_port_to_string(*container);
          if (!host_text || !container_text || *host_text == *container_text) continue;
          std::string path = fmt::format("Properties.ContainerDefinitions[{}].PortMappings[{}].HostPort", i, j);
          std::string message = fmt::format("HostPort {} must equal ContainerPort {} when NetworkMode is awsvpc",
                                            *host_text, *container_text);
          // The mapping holds together with each network mode scenario it can be chosen with.
          for (const ConditionScenario& mode : awsvpc) {
            const auto joined = merge_reachable_scenario_conditions(model, id, mode, alternative.scenario);
            if (!joined || !found.emplace(path, message, joined->entries()).second) continue;
            out.push_back(holding_under(validation_engine::make_resource_diagnostic(
                                            "E3053", message, model, id, path,
                                            "Set HostPort equal to ContainerPort or remove HostPort"),
                                        *joined));
          }
        }
      }
    }
  }
}

void check_dynamic_port_health_checks(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& found : template_model::dynamic_ports::health_checks_on_dynamic_ports(model)) {
    auto finding =
        found.port
            ? make_resource_diagnostic(
                  "W3049",
                  fmt::format("Container '{}' uses dynamic host port 0, so each task registers on an ephemeral port, "
                              "but TargetGroup '{}' health-checks the fixed port '{}'. The health check will not "
                              "follow the traffic port unless '{}' is separately served on every target. Use "
                              "HealthCheckPort 'traffic-port' to health-check the port each target actually receives "
                              "traffic on",
                              found.container, found.target_group, *found.port, *found.port),
                  model, found.target_group, "Properties.HealthCheckPort")
            : make_resource_diagnostic(
                  "I3049",
                  fmt::format("Container '{}' uses dynamic host port 0; TargetGroup '{}' omits HealthCheckPort, which "
                              "defaults to 'traffic-port', so the health check follows each task's ephemeral port - "
                              "the correct behavior for dynamic port mapping",
                              found.container, found.target_group),
                  model, found.target_group, "Properties.HealthCheckPort");
    diagnostics::RelatedResource related;
    related.resource = diagnostics::ResourceRef{found.service, "AWS::ECS::Service"};
    const auto span = q::resource_span(model, found.service, "Properties.LoadBalancers");
    if (!span.is_none()) related.location = span;
    related.message = "Dynamic host port defined here";
    finding.related_resources.emplace();
    finding.related_resources->push_back(std::move(related));
    out.push_back(holding_under(std::move(finding), found.scenario));
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
