// Security-group rules, inline and standalone: inverted TCP/UDP port ranges, ports missing
// where the protocol needs them, ports set where the protocol ignores them. Each rule is read
// per combination of its protocol's and ports' branches, an inline item at its authored
// position, and each finding holds under the scenario of its combination.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace coercion = template_model::coercion;
using validation_engine::make_resource_diagnostic;

// Two pairs of checks share one reading step, rule_alternatives, which expands a rule into
// combinations of its protocol and ports. The inline checks reach it through for_each_inline_rule,
// the standalone ones call it directly on the rule resource. Each combination then goes either to
// sg_inverted_port_range, which compares the ports, or to push_port_findings, which weighs their
// presence against the class that classify gives the protocol. Findings are appended to out first
// and then replaced in place by their holding_under form, so the index taken before the append
// matters.
constexpr std::array<std::string_view, 2> RULE_LIST_KEYS = {"SecurityGroupIngress", "SecurityGroupEgress"};
constexpr std::array<std::string_view, 2> RULE_TYPES = {"AWS::EC2::SecurityGroupIngress",
                                                        "AWS::EC2::SecurityGroupEgress"};

// Neither stands both for protocols that are deliberately not judged, such as 58, and for values
// that give no usable protocol, so it raises neither port finding.
enum class Protocol { RequiresPorts, IgnoresPorts, Neither };

// Strings are matched against the listed spellings and integers by number, so 6 and "6" end in the
// same class although they take different branches.
Protocol classify(const Json* protocol) {
  // A null pointer means the protocol is absent or has no known value, and without it nothing can
  // be said about the ports.
  if (protocol == nullptr) return Protocol::Neither;
  if (protocol->is_string()) {
    const std::string& t = protocol->get_ref<const std::string&>();
    for (std::string_view p : {"6", "17", "1", "tcp", "TCP", "udp", "UDP", "icmp", "ICMP"})
      if (t == p) return Protocol::RequiresPorts;
    for (std::string_view p : {"58", "icmpv6", "ICMPv6", "ICMPV6"})
      if (t == p) return Protocol::Neither;
    // A string outside both lists counts as ignoring ports: "-1" passes through both loops and
    // ends here.
    return Protocol::IgnoresPorts;
  }
  if (protocol->is_number_integer()) {
    // The integer test also accepts unsigned values, so these are read as 64-bit unsigned first;
    // one above the signed maximum could not be represented by the signed read below.
    if (protocol->is_number_unsigned()) {
      const auto n = protocol->get<std::uint64_t>();
      if (n == 6 || n == 17 || n == 1) return Protocol::RequiresPorts;
      return n == 58 ? Protocol::Neither : Protocol::IgnoresPorts;
    }
    const auto n = protocol->get<std::int64_t>();
    if (n == 6 || n == 17 || n == 1) return Protocol::RequiresPorts;
    return n == 58 ? Protocol::Neither : Protocol::IgnoresPorts;
  }
  // A float, a boolean, a null, an array or an object gives no verdict rather than falling into
  // the ignored class.
  return Protocol::Neither;
}

// The protocol's compact JSON text without surrounding double quotes; empty when absent.
std::string protocol_text(const Json* protocol) {
  if (protocol == nullptr) return {};
  // Dumping quotes a string but not a number, so "tcp" and 6 need the trimming below to come out
  // alike as tcp and 6 in a message.
  std::string text = protocol->dump();
  std::size_t begin = 0;
  // Both loops stop where the two ends meet, so a text made of nothing but quotes gives an empty
  // result instead of a negative length.
  std::size_t end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  return text.substr(begin, end - begin);
}

// The pointer looks into the optional itself, so it is valid only while that optional lives
// unchanged. An empty optional becomes null, which the protocol and port helpers accept.
const Json* optional_ptr(const std::optional<Json>& value) { return value ? &*value : nullptr; }

void push_inverted(Findings& out, const SemanticModel& model, const std::string& id, std::string_view path,
                   std::pair<std::int64_t, std::int64_t> range) {
  // Exactly one finding is appended per call; the callers depend on this when they rewrite the
  // single element at their saved index.
  out.push_back(make_resource_diagnostic("E9002", fmt::format("FromPort {} is greater than ToPort {}", range.first,
                                                              range.second),
                                         model, id, path, "Set FromPort to a value less than or equal to ToPort"));
}

// A protocol has one class, so at most one of the two findings is appended. The paths are separate
// because a missing port can only be shown at the rule, while an ignored one is shown at a port.
void push_port_findings(Findings& out, const SemanticModel& model, const std::string& id, const Json* protocol,
                        bool has_ports, std::string_view required_path, std::string_view ignored_path) {
  // With "tcp" and no port this branch gives E3687; with "-1" and a port the next one gives W3687.
  // One port of the two is enough for has_ports, so "tcp" with FromPort alone gives neither.
  if (sg_protocol_requires_ports(protocol) && !has_ports)
    out.push_back(make_resource_diagnostic(
        "E3687",
        fmt::format("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value {}",
                    protocol_text(protocol)),
        model, id, required_path));
  if (sg_protocol_ignores_ports(protocol) && has_ports)
    out.push_back(make_resource_diagnostic(
        "W3687",
        fmt::format("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '{}'", protocol_text(protocol)),
        model, id, ignored_path));
}

}  // namespace

bool sg_protocol_requires_ports(const Json* protocol) { return classify(protocol) == Protocol::RequiresPorts; }
bool sg_protocol_ignores_ports(const Json* protocol) { return classify(protocol) == Protocol::IgnoresPorts; }

// Returns the two ports only when a TCP or UDP rule has both as integers and the first is strictly
// greater: 443 and 80 give {443, 80}, while 80 and 80 give nothing. A value that is null or cannot
// be coerced also gives nothing, so doubt never produces a finding.
std::optional<std::pair<std::int64_t, std::int64_t>> sg_inverted_port_range(const Json* protocol, const Json* from,
                                                                              const Json* to) {
  if (protocol == nullptr) return std::nullopt;
  const auto text = coercion::coerce_to_string(*protocol);
  if (!text) return std::nullopt;
  // ICMP is left out although classify groups it with TCP and UDP: there the two fields carry a
  // type and a code, so a FromPort of 8 with a ToPort of -1 is no inverted range.
  if (*text != "6" && *text != "17" && !ascii_iequals(*text, "tcp") && !ascii_iequals(*text, "udp")) return std::nullopt;
  if (from == nullptr || to == nullptr) return std::nullopt;
  const auto from_port = coercion::coerce_to_integer(*from);
  const auto to_port = coercion::coerce_to_integer(*to);
  if (!from_port || !to_port || *from_port <= *to_port) return std::nullopt;
  return std::pair{*from_port, *to_port};
}

namespace {

// One rule's protocol and ports as a combination of their alternatives can hold them.
struct RuleAlternative {
  // The three values are empty when the combination lacks the property or its value is not known;
  // these two cases cannot be told apart here.
  std::optional<Json> protocol;
  std::optional<Json> from;
  std::optional<Json> to;
  // Tells whether either port is present, even with an unknown value. Deriving it from from and to
  // instead would report a port set through an unresolved reference as missing.
  bool has_ports = false;
  ConditionScenario scenario;
};

// The combinations of a rule's IpProtocol, FromPort and ToPort under `base` ("Properties" for a
// standalone rule, the item's path for an inline one) that can hold together.
std::vector<RuleAlternative> rule_alternatives(const SemanticModel& model, std::string_view id, std::string_view base) {
  const std::string protocol_path = fmt::format("{}.IpProtocol", base);
  const std::string from_path = fmt::format("{}.FromPort", base);
  const std::string to_path = fmt::format("{}.ToPort", base);
  // The order of the reads fixes the order of the values below: 0 is the protocol, 1 is FromPort
  // and 2 is ToPort.
  const std::array<q::PathRead, 3> reads{{{id, protocol_path}, {id, from_path}, {id, to_path}}};
  std::vector<RuleAlternative> out;
  for (auto& c : q::combined_alternatives(model, reads)) {
    out.push_back(RuleAlternative{known_alternative_json(c.values[0]), known_alternative_json(c.values[1]),
                                  known_alternative_json(c.values[2]), c.values[1] != nullptr || c.values[2] != nullptr,
                                  std::move(c.scenario)});
  }
  return out;
}

// Calls visit(path, rule) for each combination of each inline rule item of each security group,
// at the item's authored position.
template <class Visit>
void for_each_inline_rule(const SemanticModel& model, Visit&& visit) {
  for (const std::string& id : q::resources_of_type(model, "AWS::EC2::SecurityGroup")) {
    for (std::string_view key : RULE_LIST_KEYS) {
      const std::string list_path = fmt::format("Properties.{}", key);
      const std::size_t positions = q::list_positions(model, id, list_path);
      for (std::size_t i = 0; i < positions; ++i) {
        // The first ingress item gives Properties.SecurityGroupIngress.0, used both as the base
        // for reading the rule and as the path the visitor reports at.
        const std::string path = fmt::format("{}.{}", list_path, i);
        for (const RuleAlternative& rule : rule_alternatives(model, id, path)) visit(id, path, rule);
      }
    }
  }
}

}  // namespace

void check_sg_inverted_inline(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for_each_inline_rule(model, [&](const std::string& id, const std::string& path, const RuleAlternative& rule) {
    const auto range =
        sg_inverted_port_range(optional_ptr(rule.protocol), optional_ptr(rule.from), optional_ptr(rule.to));
    if (!range) return;
    // The size before the append is the index of the new finding, which is then swapped for its
    // scenario-bound form.
    const std::size_t before = out.size();
    push_inverted(out, model, id, path, *range);
    out[before] = holding_under(std::move(out[before]), rule.scenario);
  });
}

// Differs from the inline check in where it points: a standalone rule has a resource of its own,
// so the finding goes to its FromPort rather than to a list item.
void check_sg_inverted_standalone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (std::string_view type : RULE_TYPES) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      for (const RuleAlternative& rule : rule_alternatives(model, id, "Properties")) {
        const auto range =
            sg_inverted_port_range(optional_ptr(rule.protocol), optional_ptr(rule.from), optional_ptr(rule.to));
        if (!range) continue;
        const std::size_t before = out.size();
        push_inverted(out, model, id, "Properties.FromPort", *range);
        out[before] = holding_under(std::move(out[before]), rule.scenario);
      }
    }
  }
}

namespace {

void push_rule_port_findings(Findings& out, const SemanticModel& model, const std::string& id,
                             const RuleAlternative& rule, std::string_view required_path,
                             std::string_view ignored_path) {
  // Unlike push_inverted, the call below may append nothing, so a loop over the new tail replaces
  // a direct index; findings from earlier rules stay untouched.
  const std::size_t before = out.size();
  push_port_findings(out, model, id, optional_ptr(rule.protocol), rule.has_ports, required_path, ignored_path);
  for (std::size_t k = before; k < out.size(); ++k) out[k] = holding_under(std::move(out[k]), rule.scenario);
}

}  // namespace

void check_sg_ports_inline(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for_each_inline_rule(model, [&](const std::string& id, const std::string& path, const RuleAlternative& rule) {
    // Missing ports are reported at the list item, ignored ones at its FromPort, even when ToPort
    // is the one that is set.
    push_rule_port_findings(out, model, id, rule, path, path + ".FromPort");
  });
}

void check_sg_ports_standalone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (std::string_view type : RULE_TYPES) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      for (const RuleAlternative& rule : rule_alternatives(model, id, "Properties"))
        push_rule_port_findings(out, model, id, rule, "Properties", "Properties.FromPort");
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
