// ECS services against the task definitions they run: the network configuration an awsvpc
// task needs, and the Fargate compatibility a Fargate service needs.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view SERVICE = "AWS::ECS::Service";

bool concrete_equals(const SemanticModel& model, std::string_view id, std::string_view path, std::string_view text) {
  const auto value = resolve_concrete(model, id, path);
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

// The strings among the items of the task definition's RequiresCompatibilities.
std::vector<std::string> compatibility_strings(const SemanticModel& model, std::string_view id) {
  constexpr std::string_view path = "Properties.RequiresCompatibilities";
  rv::ResolvedValuePtr value = q::resolve_deep(model, id, path);
  if (value == nullptr) value = q::resolve(model, id, path);
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (const auto* concrete = value->as<rv::Concrete>()) {
    if (!concrete->value().is_array()) return out;
    for (const Json& item : concrete->value())
      if (item.is_string()) out.push_back(item.get<std::string>());
  } else if (const auto* list = value->as<rv::List>()) {
    for (const auto& item : list->items) {
      const auto* c = item == nullptr ? nullptr : item->as<rv::Concrete>();
      if (c != nullptr && c->value().is_string()) out.push_back(c->value().get<std::string>());
    }
  }
  return out;
}

}  // namespace

void check_ecs_service_network_configuration(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, SERVICE)) {
    const auto task = q::follow_ref(model, id, "Properties.TaskDefinition");
    if (!task || !model.resources.contains(*task)) continue;
    const std::array<q::PathRead, 2> reads{{{*task, "Properties.NetworkMode"}, {id, "Properties.NetworkConfiguration"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      if (!combination.values[0] || combination.values[1]) continue;
      const auto mode = q::known_value_json(*combination.values[0]);
      if (!mode || *mode != "awsvpc") continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E3052", "NetworkConfiguration required when TaskDefinition NetworkMode is 'awsvpc'",
                                   model, id, ""),
          combination.scenario));
    }
  }
}

void check_ecs_service_fargate_compatibility(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, SERVICE)) {
    if (!concrete_equals(model, id, "Properties.LaunchType", "FARGATE")) continue;
    const auto task = q::follow_ref(model, id, "Properties.TaskDefinition");
    if (!task) continue;
    if (concrete_equals(model, *task, "Properties.NetworkMode", "awsvpc")) continue;
    const auto strings = compatibility_strings(model, *task);
    bool fargate = false;
    for (const auto& s : strings) fargate = fargate || s == "FARGATE";
    if (fargate) continue;
    const std::string listed =
        strings.empty() ? std::string("['']") : template_model::message::render_str_list(strings);
    out.push_back(make_resource_diagnostic("E3054", fmt::format("{} does not contain items matching 'FARGATE'", listed),
                                           model, *task, "Properties.RequiresCompatibilities",
                                           "Add 'FARGATE' to RequiresCompatibilities"));
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
