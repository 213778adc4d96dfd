// SSM document content, S3 intelligent-tiering days, RDS instance engines against their
// cluster, Auto Scaling group sizes and the certificates of secure load balancer listeners.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rr = ref_reading;
namespace coercion = template_model::coercion;
using validation_engine::make_resource_diagnostic;

// Days of an intelligent-tiering archive tier: the tier, its allowed range.
struct TierRange {
  std::string_view tier;
  std::int64_t min;
  std::int64_t max;
};
constexpr TierRange TIER_RANGES[] = {{"ARCHIVE_ACCESS", 90, 730}, {"DEEP_ARCHIVE_ACCESS", 180, 730}};

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// The text at the path, the true side of a condition around it included.
std::optional<std::string> infrastructure_text(const SemanticModel& model, std::string_view id, std::string_view path) {
  auto value = resolve_known_parts(model, id, path);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

void check_ssm_document_schema_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SSM::Document")) {
    const auto content = resolve_concrete(model, id, "Properties.Content");
    if (!content || !content->is_object() || content->contains("schemaVersion")) continue;
    out.push_back(make_resource_diagnostic("E3051", "SSM Document Content must include 'schemaVersion'", model, id,
                                           "Properties.Content"));
  }
}

void check_bucket_tiering_days(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    const auto configurations = resolve_known_parts(model, id, "Properties.IntelligentTieringConfigurations");
    if (!configurations || !configurations->is_array()) continue;
    for (std::size_t i = 0; i < configurations->size(); ++i) {
      const Json* tierings = rr::array_member((*configurations)[i], "Tierings");
      if (tierings == nullptr) continue;
      for (std::size_t j = 0; j < tierings->size(); ++j) {
        const Json& tiering = (*tierings)[j];
        const Json* days_value = rr::member(tiering, "Days");
        const Json* tier = rr::member(tiering, "AccessTier");
        if (days_value == nullptr || tier == nullptr || !tier->is_string()) continue;
        const auto days = json_int64(*days_value);
        if (!days) continue;
        for (const auto& range : TIER_RANGES) {
          if (tier->get_ref<const std::string&>() != range.tier || (*days >= range.min && *days <= range.max)) continue;
          out.push_back(make_resource_diagnostic(
              "E3061", fmt::format("Days {} for {} must be between {} and {}", *days, range.tier, range.min, range.max),
              model, id, fmt::format("Properties.IntelligentTieringConfigurations[{}].Tierings[{}].Days", i, j),
              fmt::format("Set Days between {} and {}", range.min, range.max)));
        }
      }
    }
  }
}

void check_rds_instance_cluster_engines(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBInstance")) {
    const auto cluster = q::follow_ref(model, id, "Properties.DBClusterIdentifier");
    if (!cluster) continue;
    const auto engine = infrastructure_text(model, id, "Properties.Engine");
    const auto cluster_engine = infrastructure_text(model, *cluster, "Properties.Engine");
    if (!engine || !cluster_engine || *engine == *cluster_engine) continue;
    auto finding = make_resource_diagnostic(
        "E3707", fmt::format("DBInstance Engine '{}' does not match DBCluster Engine '{}'", *engine, *cluster_engine),
        model, id, "Properties.Engine");
    diagnostics::RelatedResource related;
    diagnostics::ResourceRef ref;
    ref.id = std::string(*cluster);
    if (const auto* resource = model.resources.find(*cluster)) ref.resource_type = resource->resource_type;
    related.resource = std::move(ref);
    related.location = q::resource_span(model, *cluster, "Properties.Engine");
    related.message = "cluster engine";
    if (!finding.related_resources) finding.related_resources.emplace();
    finding.related_resources->push_back(std::move(related));
    out.push_back(std::move(finding));
  }
}

void check_auto_scaling_sizes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::AutoScaling::AutoScalingGroup")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.MinSize"}, {id, "Properties.MaxSize"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      if (!combination.values[0] || !combination.values[1]) continue;
      const auto min_value = q::known_value_json(*combination.values[0]);
      const auto max_value = q::known_value_json(*combination.values[1]);
      if (!min_value || !max_value) continue;
      const auto min = coercion::coerce_to_integer(*min_value);
      const auto max = coercion::coerce_to_integer(*max_value);
      if (!min || !max || *min <= *max) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3706",
              fmt::format("{} is less than the minimum of {}", template_model::message::render_value(*max_value), *min),
              model, id, "Properties.MaxSize"),
          combination.scenario));
    }
  }
}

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
    const auto listeners = resolved_list_items(model, id, "Properties.Listeners");
    if (!listeners) continue;
    for (std::size_t i = 0; i < listeners->size(); ++i) {
      const Json& listener = (*listeners)[i];
      const Json* protocol = rr::member(listener, "Protocol");
      const std::string text = protocol != nullptr && protocol->is_string() ? protocol->get<std::string>() : "";
      if (!ctx.cached.classic_load_balancer_certificate_protocols.contains(text)) continue;
      if (rr::member(listener, "SSLCertificateId") != nullptr) continue;
      out.push_back(make_resource_diagnostic("E3679", fmt::format("{} listener requires SSLCertificateId", text), model,
                                             id, fmt::format("Properties.Listeners.{}", i)));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
