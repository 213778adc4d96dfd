// Sensitive ports open to the internet, judged per combination of the branches of a rule's
// members.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::best_practices {
namespace {

namespace tmm = template_model::model;
using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;

// Serves twice: eval_sensitive_port_rules builds item paths from it, such as
// Properties.SecurityGroupIngress.0, and check_sg_rule tests for it as a prefix to choose the path
// its findings carry.
constexpr std::string_view INGRESS = "Properties.SecurityGroupIngress";

std::string joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

}  // namespace

// Empty both when the alternative has no known JSON and when the coercion yields no text, so
// judge_sg_rule treats the two cases alike, as a member it could not read.
std::optional<std::string> alternative_str(const template_model::resolver::ResolvedValuePtr& value) {
  const auto known = resources_extra::known_alternative_json(value);
  return known ? template_model::coercion::coerce_to_string(*known) : std::nullopt;
}

std::optional<std::int64_t> alternative_i64(const template_model::resolver::ResolvedValuePtr& value) {
  const auto known = resources_extra::known_alternative_json(value);
  return known ? template_model::coercion::coerce_to_integer(*known) : std::nullopt;
}

namespace {

// One ingress rule's readings, whichever way they were read.
struct RuleReadings {
  std::optional<std::string> cidr_v4;
  std::optional<std::string> cidr_v6;
  std::optional<std::string> protocol;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
};

// Decides in three steps: the source must be open to everyone, then an all-traffic protocol
// exposes every sensitive port, and otherwise the port range decides. Nothing is added when a step
// lacks the reading it needs.
void judge_sg_rule(std::vector<Diagnostic>& out, const Model& model, std::string_view logical_id,
                   std::string_view finding_path, const RuleReadings& rule,
                   const std::vector<std::uint16_t>& sensitive_ports) {
  std::string_view source;
  // The comparison is on the exact text. A rule open on both address families is reported once per
  // port, with the IPv4 source, because the IPv6 test runs only when this one fails.
  if (rule.cidr_v4 && *rule.cidr_v4 == "0.0.0.0/0") {
    source = "0.0.0.0/0";
  } else if (rule.cidr_v6 && *rule.cidr_v6 == "::/0") {
    source = "::/0";
  } else {
    return;
  }
  // With this protocol the port range does not matter, so it is never looked at and each sensitive
  // port gets a finding.
  if (rule.protocol && *rule.protocol == "-1") {
    for (const std::uint16_t port : sensitive_ports) {
      out.push_back(make_resource_diagnostic(
          "W2508", fmt::format("Security group allows all traffic from {} - sensitive port {} is exposed", source, port),
          model, logical_id, finding_path, "Restrict the CIDR range or limit the protocol"));
    }
    // Without this return, a rule that also carries a port range would have the ports in it
    // reported a second time below.
    return;
  }
  // A range with one end unread cannot be judged, so it gives no finding.
  if (!rule.from || !rule.to) return;
  for (const std::uint16_t port : sensitive_ports) {
    // Both ends are inclusive: for the range 20-22, port 22 is reported and port 23 is skipped. A
    // range whose start exceeds its end matches no port.
    if (*rule.from > port || port > *rule.to) continue;
    out.push_back(make_resource_diagnostic(
        "W2508",
        fmt::format("Security group allows {} access to sensitive port {} (range {}-{})", source, port, *rule.from,
                    *rule.to),
        model, logical_id, finding_path, "Restrict the CIDR range to specific IP addresses"));
  }
}

}  // namespace

// Each combination of the branches of the rule's members is judged on its own, its findings
// holding under the combination's scenario.
void check_sg_rule(std::vector<Diagnostic>& out, const Model& model, std::string_view logical_id,
                   std::string_view rule_path, const std::vector<std::uint16_t>& sensitive_ports) {
  const std::string cidr_v4 = joined(rule_path, ".CidrIp");
  const std::string cidr_v6 = joined(rule_path, ".CidrIpv6");
  const std::string protocol = joined(rule_path, ".IpProtocol");
  const std::string from = joined(rule_path, ".FromPort");
  const std::string to = joined(rule_path, ".ToPort");
  // The order here fixes the indexes into c.values below; a member added or moved must change in
  // both places.
  const std::array<tmm::PathRead, 5> reads{
      {{logical_id, cidr_v4}, {logical_id, cidr_v6}, {logical_id, protocol}, {logical_id, from}, {logical_id, to}}};
  // An item path such as Properties.SecurityGroupIngress.2 is reported at the list itself, and a
  // standalone rule at Properties.
  const std::string_view finding_path = rule_path.starts_with(INGRESS) ? INGRESS : std::string_view("Properties");
  // Reading the five members together keeps a CIDR from one branch from being paired with ports
  // that only another branch has.
  for (const auto& c : tmm::combined_alternatives(model, reads)) {
    RuleReadings rule;
    rule.cidr_v4 = alternative_str(c.values[0]);
    rule.cidr_v6 = alternative_str(c.values[1]);
    rule.protocol = alternative_str(c.values[2]);
    rule.from = alternative_i64(c.values[3]);
    rule.to = alternative_i64(c.values[4]);
    // Marks where this combination's findings begin. If it is 3 and the size grows to 5, only
    // entries 3 and 4 receive this scenario, and earlier findings keep their own.
    const std::size_t before = out.size();
    judge_sg_rule(out, model, logical_id, finding_path, rule, sensitive_ports);
    for (std::size_t k = before; k < out.size(); ++k)
      out[k] = resources_extra::holding_under(std::move(out[k]), c.scenario);
  }
}

std::vector<Diagnostic> eval_sensitive_port_rules(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  const auto& ports = ctx.cached.sensitive_ports;
  for (const std::string& id : tmm::resources_of_type(model, "AWS::EC2::SecurityGroup")) {
    // Each item at its authored position, however conditions choose the list or its items.
    const std::size_t count = tmm::list_positions(model, id, INGRESS);
    for (std::size_t i = 0; i < count; ++i) check_sg_rule(out, model, id, fmt::format("{}.{}", INGRESS, i), ports);
  }
  // A standalone rule has its members directly under Properties, so there is no list to step
  // through.
  for (const std::string& id : tmm::resources_of_type(model, "AWS::EC2::SecurityGroupIngress")) {
    check_sg_rule(out, model, id, "Properties", ports);
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::best_practices
