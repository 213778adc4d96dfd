// Load balancers: certificates of secure listeners, and the subnets of application load balancers.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/template_model/analyses/dynamic_ports.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

}  // namespace

void check_listener_certificates(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ElasticLoadBalancingV2::Listener")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Protocol"}, {id, "Properties.Certificates"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      if (!combination.values[0] || combination.values[1]) continue;
      const auto protocol = q::known_value_json(*combination.values[0]);
      if (!protocol || !protocol->is_string()) continue;
      const auto& text = protocol->get_ref<const std::string&>();
      if (!ctx.cached.load_balancer_v2_certificate_protocols.contains(text)) continue;
      out.push_back(holding_under(make_resource_diagnostic("E3676", fmt::format("{} listener requires Certificates", text),
                                                           model, id, "Properties.Certificates"),
                                  combination.scenario));
    }
  }
}

void check_classic_listener_certificates(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ElasticLoadBalancing::LoadBalancer")) {
    // Each listener at its authored position, once per way the conditions choose it.
    const std::size_t count = q::most_list_items(model, id, "Properties.Listeners");
    for (std::size_t i = 0; i < count; ++i) {
      const std::string at = fmt::format("Properties.Listeners.{}", i);
      for (const auto& alternative : q::known_alternatives(model, id, at)) {
        const Json& listener = alternative.value;
        if (!alternative.present || !listener.is_object()) continue;
        const Json* protocol = rr::member(listener, "Protocol");
        const std::string text = protocol != nullptr && protocol->is_string() ? protocol->get<std::string>() : "";
        if (!ctx.cached.classic_load_balancer_certificate_protocols.contains(text)) continue;
        if (rr::member(listener, "SSLCertificateId") != nullptr) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("E3679", fmt::format("{} listener requires SSLCertificateId", text), model, id, at),
            alternative.scenario));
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
