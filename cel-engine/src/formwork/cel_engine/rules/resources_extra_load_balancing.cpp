// Load balancing: target-group health checks behind ECS containers mapped to the dynamic host
// port, and application load balancers with fewer than two subnets.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/common/keyed_hash.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using template_model::coercion::coerce_port_to_string;
using validation_engine::make_resource_diagnostic;

// The value at the path as plain JSON (conditions on their true side); none without a value.
std::optional<Json> best_effort_json(const SemanticModel& model, std::string_view id, std::string_view path) {
  rv::ResolvedValuePtr value = q::resolve_deep(model, id, path);
  if (!value) value = q::resolve(model, id, path);
  if (!value) return std::nullopt;
  return resolved_to_json_best_effort(*value);
}

std::optional<std::string> port_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return coerce_port_to_string(*it);
}

std::string_view string_or_empty(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

using MappingSet = std::unordered_set<std::string, KeyedStringHash, std::equal_to<>>;

// The key of a container name and port: the name's length, ":", the name, the port.
void mapping_key(std::string& key, std::string_view name, std::string_view port) {
  key = fmt::format("{}:{}{}", name.size(), name, port);
}

// The keys of the container names and container ports that a definition maps to the
// dynamic host port 0. Built once per service, so each load-balancer element costs one lookup
// however long both lists are.
MappingSet dynamic_mappings(const Json& definitions) {
  MappingSet out;
  std::string key;
  for (const Json& definition : definitions) {
    if (!definition.is_object()) continue;
    const auto name = definition.find("Name");
    if (name == definition.end() || !name->is_string()) continue;
    const auto mappings = definition.find("PortMappings");
    if (mappings == definition.end() || !mappings->is_array()) continue;
    for (const Json& mapping : *mappings) {
      if (port_text(mapping, "HostPort") != std::string_view("0")) continue;
      const auto container_port = port_text(mapping, "ContainerPort");
      if (!container_port) continue;
      mapping_key(key, name->get_ref<const std::string&>(), *container_port);
      out.insert(key);
    }
  }
  return out;
}

// The fixed ports a HealthCheckPort can take: strings and numbers as text, without
// "traffic-port", unique and in ascending byte order.
std::vector<std::string> fixed_health_check_ports(const SemanticModel& model, std::string_view target_group) {
  std::vector<std::string> ports;
  for (const Json& value : resolve_all_json(model, target_group, "Properties.HealthCheckPort")) {
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_number()) text = value.dump();
    else continue;
    if (text != "traffic-port") ports.push_back(std::move(text));
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

}  // namespace

void check_dynamic_port_health_checks(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& service : q::resources_of_type(model, "AWS::ECS::Service")) {
    const auto task_definition = q::follow_ref(model, service, "Properties.TaskDefinition");
    if (!task_definition) continue;
    const auto load_balancers = best_effort_json(model, service, "Properties.LoadBalancers");
    if (!load_balancers || !load_balancers->is_array()) continue;
    const auto definitions = best_effort_json(model, *task_definition, "Properties.ContainerDefinitions");
    if (!definitions || !definitions->is_array()) continue;
    const auto dynamic = dynamic_mappings(*definitions);
    std::string key;
    for (std::size_t i = 0; i < load_balancers->size(); ++i) {
      const Json& element = (*load_balancers)[i];
      const std::string_view container = string_or_empty(element, "ContainerName");
      const auto container_port = port_text(element, "ContainerPort");
      if (!container_port || container.empty()) continue;
      mapping_key(key, container, *container_port);
      if (!dynamic.contains(key)) continue;
      const auto target_group =
          q::follow_ref(model, service, fmt::format("Properties.LoadBalancers.{}.TargetGroupArn", i));
      if (!target_group) continue;
      const auto* group = model.resources.find(*target_group);
      const bool has_health_check_port = group != nullptr && group->properties.contains("HealthCheckPort");
      std::vector<Findings::value_type> findings;
      const auto ports = fixed_health_check_ports(model, *target_group);
      for (const std::string& port : ports)
        findings.push_back(make_resource_diagnostic(
            "W3049",
            fmt::format("Container '{}' uses dynamic host port 0, so each task registers on an ephemeral port, but "
                        "TargetGroup '{}' health-checks the fixed port '{}'. The health check will not follow the "
                        "traffic port unless '{}' is separately served on every target. Use HealthCheckPort "
                        "'traffic-port' to health-check the port each target actually receives traffic on",
                        container, *target_group, port, port),
            model, *target_group, "Properties.HealthCheckPort"));
      if (ports.empty() && !has_health_check_port)
        findings.push_back(make_resource_diagnostic(
            "I3049",
            fmt::format("Container '{}' uses dynamic host port 0; TargetGroup '{}' omits HealthCheckPort, which "
                        "defaults to 'traffic-port', so the health check follows each task's ephemeral port - the "
                        "correct behavior for dynamic port mapping",
                        container, *target_group),
            model, *target_group, "Properties.HealthCheckPort"));
      for (auto& finding : findings) {
        diagnostics::RelatedResource related;
        related.resource = diagnostics::ResourceRef{service, "AWS::ECS::Service"};
        const auto span = q::resource_span(model, service, "Properties.LoadBalancers");
        if (!span.is_none()) related.location = span;
        related.message = "Dynamic host port defined here";
        if (!finding.related_resources) finding.related_resources.emplace();
        finding.related_resources->push_back(std::move(related));
        out.push_back(std::move(finding));
      }
    }
  }
}

// Each list folded item by item together with the balancer's Type: a scenario under which the
// balancer is an application one (Type "application" or left out) and the list holds fewer than
// two items gives one finding holding under it.
void check_application_load_balancer_subnets(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 1> TYPE = {"Properties.Type"};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> LISTS = {{
      {"Properties.Subnets", "Application load balancer requires at least 2 subnets"},
      {"Properties.SubnetMappings", "Application load balancer requires at least 2 subnet mappings"},
  }};
  const auto no_other = [](const rv::ResolvedValuePtr&) { return false; };
  for (const std::string& id : q::resources_of_type(model, "AWS::ElasticLoadBalancingV2::LoadBalancer")) {
    for (const auto& [path, message] : LISTS) {
      for (const q::ListTally& tally : q::list_tallies(model, id, path, "", no_other, 2, TYPE)) {
        if (tally.items > 1) continue;
        if (tally.values[0] != nullptr && !known_text_is(tally.values[0], "application")) continue;
        out.push_back(holding_under(make_resource_diagnostic("E3680", std::string(message), model, id, path),
                                    tally.scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
