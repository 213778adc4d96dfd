// ElastiCache replication groups: transit encryption for valkey, automatic failover for Redis.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

}  // namespace

void check_valkey_transit_encryption(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ElastiCache::ReplicationGroup")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Engine"}, {id, "Properties.TransitEncryptionEnabled"}}};
    for (const auto& c : q::combined_alternatives(model, reads)) {
      if (!known_text_is(c.values[0], "valkey") || c.values[1] != nullptr) continue;
      out.push_back(holding_under(make_resource_diagnostic(
                                      "E3704", "TransitEncryptionEnabled must be explicitly set when Engine is 'valkey'",
                                      model, id, "Properties.TransitEncryptionEnabled"),
                                  c.scenario));
    }
  }
}

void check_redis_automatic_failover(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 3> NAMES = {"Engine", "NumCacheClusters",
                                                            "AutomaticFailoverEnabled"};
  // A scenario needs failover when the engine is redis, it runs more than one cluster and
  // failover is stated as false. Left out, failover takes the service default and
  // the group deploys as written.
  const auto needs_failover = [](const PropertyScenario& s) {
    const auto engine = s.known.find("Engine");
    if (engine == s.known.end() || *engine != "redis") return false;
    const auto clusters = s.known.find("NumCacheClusters");
    if (clusters == s.known.end() || !clusters->is_number_integer()) return false;
    if (clusters->is_number_unsigned()) {
      const std::uint64_t n = clusters->get<std::uint64_t>();
      if (n < 2 || n > static_cast<std::uint64_t>(INT64_MAX)) return false;
    } else if (clusters->get<std::int64_t>() < 2) {
      return false;
    }
    const bool set = std::find(s.present.begin(), s.present.end(), "AutomaticFailoverEnabled") != s.present.end();
    if (!set) return false;
    const auto setting = s.known.find("AutomaticFailoverEnabled");
    if (setting == s.known.end()) return false;  // known only once deployed
    // "true" written as text is true once deployed.
    return template_model::coercion::coerce_to_bool(*setting) == false;
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::ElastiCache::ReplicationGroup")) {
    if (q::has_property(model, id, "Properties.NumNodeGroups")) continue;
    // One finding per scenario that needs failover, holding under it.
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, NAMES)) {
      if (!needs_failover(s)) continue;
      out.push_back(holding_under(make_resource_diagnostic("E3026",
                                                           "AutomaticFailoverEnabled must be true when NumCacheClusters "
                                                           "> 1 and Engine is 'redis'",
                                                           model, id, "Properties.AutomaticFailoverEnabled"),
                                  s.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
