// ECS services against the task definitions they run: the network configuration an awsvpc
// task needs, and the Fargate compatibility a Fargate service needs.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// Both checks follow a service's TaskDefinition reference to the task resource and read properties
// of the two together, so that a branch of one is paired only with branches of the other that can
// hold with it. Each remaining combination is judged alone, and its finding holds under that
// combination's scenario. The network finding is placed on the service, the compatibility finding
// on the task definition.
constexpr std::string_view SERVICE = "AWS::ECS::Service";

}  // namespace

void check_ecs_service_network_configuration(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, SERVICE)) {
    const auto task = q::follow_ref(model, id, "Properties.TaskDefinition");
    // A reference that cannot be followed, or that leads to something other than a resource of
    // this model, leaves no task to read.
    if (!task || !model.resources.contains(*task)) continue;
    // Value 0 is the task's mode and value 1 the service's network configuration; the tests below
    // rely on this order.
    const std::array<q::PathRead, 2> reads{{{*task, "Properties.NetworkMode"}, {id, "Properties.NetworkConfiguration"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      // Any network configuration ends the test, since only its presence counts, and so does a
      // combination in which the task has no mode.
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

// The service's LaunchType, the task's NetworkMode, its RequiresCompatibilities and each item of
// that list at its authored position are read together: each combination of their branches that
// can hold is judged on its own, its finding holding under the combination's scenario.
void check_ecs_service_fargate_compatibility(const EvalContext& ctx, Findings& out) {
  constexpr std::string_view COMPATIBILITIES = "Properties.RequiresCompatibilities";
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, SERVICE)) {
    const auto task = q::follow_ref(model, id, "Properties.TaskDefinition");
    if (!task) continue;
    const std::size_t positions = q::list_positions(model, *task, COMPATIBILITIES);
    std::vector<std::string> item_paths;
    for (std::size_t i = 0; i < positions; ++i) item_paths.push_back(fmt::format("{}.{}", COMPATIBILITIES, i));
    // Three fixed reads come first and the list items after them, so items start at index 3. A
    // further fixed read would have to move the start of the loop below as well.
    std::vector<q::PathRead> reads{{id, "Properties.LaunchType"}, {*task, "Properties.NetworkMode"}, {*task, COMPATIBILITIES}};
    for (const std::string& path : item_paths) reads.push_back(q::PathRead{*task, path});
    for (const auto& c : q::combined_alternatives(model, reads)) {
      // Only a known FARGATE launch type is judged, and a task already in awsvpc mode is passed
      // over: FARGATE with bridge goes on, FARGATE with awsvpc stops here.
      if (!known_text_is(c.values[0], "FARGATE") || known_text_is(c.values[1], "awsvpc")) continue;
      std::vector<std::string> strings;
      bool fargate = false;
      for (std::size_t k = 3; k < c.values.size(); ++k) {
        const auto known = known_alternative_json(c.values[k]);
        if (!known || !known->is_string()) continue;
        // The strings are kept for the message even though one FARGATE among them is enough to end
        // the check.
        strings.push_back(known->get<std::string>());
        fargate = fargate || strings.back() == "FARGATE";
      }
      if (fargate) continue;
      // With no readable item the message shows a list holding one empty string.
      const std::string listed =
          strings.empty() ? std::string("['']") : template_model::message::render_str_list(strings);
      // The finding belongs to the task definition, where the list has to change, although the
      // service's launch type triggered it.
      out.push_back(holding_under(
          make_resource_diagnostic("E3054", fmt::format("{} does not contain items matching 'FARGATE'", listed), model,
                                   *task, COMPATIBILITIES, "Add 'FARGATE' to RequiresCompatibilities"),
          c.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
