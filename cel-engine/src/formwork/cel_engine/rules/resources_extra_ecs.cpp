// ECS task definitions and services: all containers non-essential, Fargate with the DAEMON
// strategy, awsvpc host ports that differ from their container ports.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;

bool is_string(const std::optional<Json>& value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

void check_ecs_essential_containers(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::TaskDefinition")) {
    const auto containers = resolve_concrete(model, id, "Properties.ContainerDefinitions");
    if (!containers || !containers->is_array() || containers->size() < 2) continue;
    bool all_non_essential = true;
    for (const Json& container : *containers) {
      const Json* essential = member(container, "Essential");
      if (essential == nullptr || !essential->is_boolean() || essential->get<bool>()) {
        all_non_essential = false;
        break;
      }
    }
    if (!all_non_essential) continue;
    out.push_back(validation_engine::make_resource_diagnostic(
        "E3042", "At least one container definition must have Essential set to true", model, id, ""));
  }
}

void check_ecs_fargate_daemon(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::Service")) {
    if (!is_string(resolve_concrete(model, id, "Properties.LaunchType"), "FARGATE")) continue;
    if (!is_string(resolve_concrete(model, id, "Properties.SchedulingStrategy"), "DAEMON")) continue;
    out.push_back(validation_engine::make_resource_diagnostic(
        "E3044", "Fargate launch type does not support DAEMON scheduling strategy", model, id,
        "Properties.SchedulingStrategy", "Use REPLICA scheduling strategy with Fargate"));
  }
}

void check_ecs_awsvpc_host_ports(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECS::TaskDefinition")) {
    if (!is_string(resolve_concrete(model, id, "Properties.NetworkMode"), "awsvpc")) continue;
    const auto containers = resolve_concrete(model, id, "Properties.ContainerDefinitions");
    if (!containers || !containers->is_array()) continue;
    for (std::size_t i = 0; i < containers->size(); ++i) {
      const Json* mappings = member((*containers)[i], "PortMappings");
      if (mappings == nullptr || !mappings->is_array()) continue;
      for (std::size_t j = 0; j < mappings->size(); ++j) {
        const Json& mapping = (*mappings)[j];
        const Json* host = member(mapping, "HostPort");
        const Json* container = member(mapping, "ContainerPort");
        if (host == nullptr || container == nullptr) continue;
        const auto host_text = template_model::coercion::coerce_port_to_string(*host);
        const auto container_text = template_model::coercion::coerce_port_to_string(*container);
        if (!host_text || !container_text || *host_text == *container_text) continue;
        out.push_back(validation_engine::make_resource_diagnostic(
            "E3053",
            fmt::format("HostPort {} must equal ContainerPort {} when NetworkMode is awsvpc", *host_text,
                        *container_text),
            model, id, fmt::format("Properties.ContainerDefinitions[{}].PortMappings[{}].HostPort", i, j),
            "Set HostPort equal to ContainerPort or remove HostPort"));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
