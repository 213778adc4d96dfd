// ElastiCache replication groups and RDS clusters: transit encryption with Valkey, automatic
// failover for Redis with several cache clusters, and enhanced-monitoring settings that go
// together.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

bool concrete_string_is(const SemanticModel& model, std::string_view id, std::string_view path,
                        std::string_view expected) {
  const auto value = resolve_concrete(model, id, path);
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

}  // namespace

void check_valkey_transit_encryption(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ElastiCache::ReplicationGroup")) {
    if (!concrete_string_is(model, id, "Properties.Engine", "valkey")) continue;
    if (q::has_property(model, id, "Properties.TransitEncryptionEnabled")) continue;
    out.push_back(make_resource_diagnostic("E3704",
                                           "TransitEncryptionEnabled must be explicitly set when Engine is 'valkey'",
                                           model, id, "Properties.TransitEncryptionEnabled"));
  }
}

void check_rds_cluster_monitoring(const EvalContext& ctx, Findings& out) {
  constexpr std::string_view MESSAGE = "MonitoringRoleArn and a MonitoringInterval greater than 0 must be specified together";
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBCluster")) {
    const bool role = q::has_property(model, id, "MonitoringRoleArn");
    const bool interval_present = q::has_property(model, id, "MonitoringInterval");
    std::optional<std::int64_t> interval;
    if (const auto value = resolve_concrete(model, id, "Properties.MonitoringInterval"))
      interval = template_model::coercion::coerce_to_integer(*value);
    if (role && !interval_present)
      out.push_back(make_resource_diagnostic("E3689", MESSAGE, model, id, "Properties"));
    else if (role && interval && *interval <= 0)
      out.push_back(make_resource_diagnostic("E3689", MESSAGE, model, id, "Properties.MonitoringInterval"));
    else if (!role && interval_present && interval && *interval > 0)
      out.push_back(make_resource_diagnostic("E3689", MESSAGE, model, id, "Properties"));
  }
}

void check_redis_automatic_failover(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ElastiCache::ReplicationGroup")) {
    if (!concrete_string_is(model, id, "Properties.Engine", "redis")) continue;
    if (q::has_property(model, id, "Properties.NumNodeGroups")) continue;
    const auto clusters = resolve_concrete(model, id, "Properties.NumCacheClusters");
    if (!clusters || !clusters->is_number_integer()) continue;
    if (clusters->is_number_unsigned()) {
      const std::uint64_t n = clusters->get<std::uint64_t>();
      if (n < 2 || n > static_cast<std::uint64_t>(INT64_MAX)) continue;
    } else if (clusters->get<std::int64_t>() < 2) {
      continue;
    }
    rv::ResolvedValuePtr setting = q::resolve_deep(model, id, "Properties.AutomaticFailoverEnabled");
    if (!setting) setting = q::resolve(model, id, "Properties.AutomaticFailoverEnabled");
    if (setting) {
      const auto* concrete = setting->as<rv::Concrete>();
      if (concrete == nullptr) continue;
      if (concrete->value().is_boolean() && concrete->value().get<bool>()) continue;
    }
    out.push_back(make_resource_diagnostic("E3026",
                                           "AutomaticFailoverEnabled must be true when NumCacheClusters > 1 and Engine "
                                           "is 'redis'",
                                           model, id, "Properties.AutomaticFailoverEnabled"));
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
