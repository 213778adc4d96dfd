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
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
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

}  // namespace

void check_ssm_document_schema_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SSM::Document")) {
    for (const auto& scenario : object_without_members(model, id, "Properties.Content", {"schemaVersion"}))
      out.push_back(holding_under(
          make_resource_diagnostic("E3051", "SSM Document Content must include 'schemaVersion'", model, id,
                                   "Properties.Content"),
          scenario));
  }
}

void check_bucket_tiering_days(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view CONFIGURATIONS = "Properties.IntelligentTieringConfigurations";
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    const std::size_t configurations = q::most_list_items(model, id, CONFIGURATIONS);
    for (std::size_t i = 0; i < configurations; ++i) {
      const std::string tierings_path = fmt::format("{}.{}.Tierings", CONFIGURATIONS, i);
      const std::size_t tierings = q::most_list_items(model, id, tierings_path);
      for (std::size_t j = 0; j < tierings; ++j) {
        const std::string days_path = fmt::format("{}.{}.Days", tierings_path, j);
        const std::string tier_path = fmt::format("{}.{}.AccessTier", tierings_path, j);
        const std::array<q::PathRead, 2> reads{{{id, days_path}, {id, tier_path}}};
        for (const auto& combination : q::combined_alternatives(model, reads)) {
          const auto* days_value =
              combination.values[0] ? combination.values[0]->as<template_model::resolver::Concrete>() : nullptr;
          const std::string* tier = known_text(combination.values[1]);
          if (days_value == nullptr || tier == nullptr) continue;
          const auto days = json_int64(days_value->value());
          if (!days) continue;
          for (const auto& range : TIER_RANGES) {
            if (*tier != range.tier || (*days >= range.min && *days <= range.max)) continue;
            out.push_back(holding_under(
                make_resource_diagnostic(
                    "E3061",
                    fmt::format("Days {} for {} must be between {} and {}", *days, range.tier, range.min, range.max),
                    model, id, fmt::format("Properties.IntelligentTieringConfigurations[{}].Tierings[{}].Days", i, j),
                    fmt::format("Set Days between {} and {}", range.min, range.max)),
                combination.scenario));
          }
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
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Engine"}, {*cluster, "Properties.Engine"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* engine = known_text(combination.values[0]);
      const std::string* cluster_engine = known_text(combination.values[1]);
      if (engine == nullptr || cluster_engine == nullptr || *engine == *cluster_engine) continue;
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
      out.push_back(holding_under(std::move(finding), combination.scenario));
    }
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

}  // namespace formwork::cel_engine::rules::resources_extra
