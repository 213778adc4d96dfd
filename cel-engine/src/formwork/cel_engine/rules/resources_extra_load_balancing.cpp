// Load balancing: target-group health checks behind ECS containers mapped to the dynamic host
// port, and application load balancers with fewer than two subnets.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/dynamic_ports.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

}  // namespace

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
