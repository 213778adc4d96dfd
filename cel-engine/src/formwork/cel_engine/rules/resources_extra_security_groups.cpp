// Security-group rules, inline and standalone: inverted TCP/UDP port ranges, ports missing
// where the protocol needs them, ports set where the protocol ignores them.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace coercion = template_model::coercion;
using validation_engine::make_resource_diagnostic;

// The key is both the property that is read and a part of the reported path, so the second egress
// rule is reported under Properties.SecurityGroupEgress.1.
constexpr std::array<std::string_view, 2> RULE_LIST_KEYS = {"SecurityGroupIngress", "SecurityGroupEgress"};
constexpr std::array<std::string_view, 2> RULE_TYPES = {"AWS::EC2::SecurityGroupIngress",
                                                        "AWS::EC2::SecurityGroupEgress"};

// Neither makes both sg_protocol_requires_ports and sg_protocol_ignores_ports answer false, so a
// protocol that is absent or can't be judged gives no port finding at all.
enum class Protocol { RequiresPorts, IgnoresPorts, Neither };

// Strings are compared exactly with the listed spellings. A string in neither list, such as "-1",
// counts as ignoring ports, so a new protocol that should be left alone has to be added to the
// Neither list.
Protocol classify(const Json* protocol) {
  if (protocol == nullptr) return Protocol::Neither;
  if (protocol->is_string()) {
    const std::string& t = protocol->get_ref<const std::string&>();
    for (std::string_view p : {"6", "17", "1", "tcp", "TCP", "udp", "UDP", "icmp", "ICMP"})
      if (t == p) return Protocol::RequiresPorts;
    for (std::string_view p : {"58", "icmpv6", "ICMPv6", "ICMPV6"})
      if (t == p) return Protocol::Neither;
    return Protocol::IgnoresPorts;
  }
  // A JSON integer is held as signed or unsigned, and each is read in its own type so that a huge
  // unsigned value can't wrap into a negative one. Both paths apply the same table: 6 requires
  // ports, 58 is left alone, and -1 ignores ports.
  if (protocol->is_number_integer()) {
    if (protocol->is_number_unsigned()) {
      const auto n = protocol->get<std::uint64_t>();
      if (n == 6 || n == 17 || n == 1) return Protocol::RequiresPorts;
      return n == 58 ? Protocol::Neither : Protocol::IgnoresPorts;
    }
    const auto n = protocol->get<std::int64_t>();
    if (n == 6 || n == 17 || n == 1) return Protocol::RequiresPorts;
    return n == 58 ? Protocol::Neither : Protocol::IgnoresPorts;
  }
  // Null, booleans, fractions, arrays and objects land here. An object can be an intrinsic that is
  // still unresolved, and its protocol can't be told.
  return Protocol::Neither;
}

// The protocol's compact JSON text without surrounding double quotes; empty when absent.
std::string protocol_text(const Json* protocol) {
  if (protocol == nullptr) return {};
  // A string dumps with its quotes and a number without, so "tcp" and 6 come out as tcp and 6. The
  // bounds in both loops matter for an empty string: its dump is two quotes, the first loop
  // consumes both, and the result is empty.
  std::string text = protocol->dump();
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  return text.substr(begin, end - begin);
}

// The pointer leads into the optional itself, so the optional has to outlive every use of it. The
// callers keep each one in a named local for that reason.
const Json* optional_ptr(const std::optional<Json>& value) { return value ? &*value : nullptr; }

// Expects the pair as sg_inverted_port_range returns it, from first and to second, with from the
// larger: 443 and 80 read "FromPort 443 is greater than ToPort 80".
void push_inverted(Findings& out, const SemanticModel& model, const std::string& id, std::string_view path,
                   std::pair<std::int64_t, std::int64_t> range) {
  out.push_back(make_resource_diagnostic("E9002", fmt::format("FromPort {} is greater than ToPort {}", range.first,
                                                              range.second),
                                         model, id, path, "Set FromPort to a value less than or equal to ToPort"));
}

// A protocol falls in one class, so one call adds at most one finding. The two paths differ
// because a missing port has no position of its own and is reported on the enclosing rule, while
// an ignored port can be pointed at.
void push_port_findings(Findings& out, const SemanticModel& model, const std::string& id, const Json* protocol,
                        bool has_ports, std::string_view required_path, std::string_view ignored_path) {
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

// Returns the (from, to) pair only for TCP or UDP with both ports readable as integers and from
// above to. Every other input, null pointers included, gives nullopt, so callers can pass on
// whatever they managed to read.
std::optional<std::pair<std::int64_t, std::int64_t>> sg_inverted_port_range(const Json* protocol, const Json* from,
                                                                              const Json* to) {
  if (protocol == nullptr) return std::nullopt;
  const auto text = coercion::coerce_to_string(*protocol);
  if (!text) return std::nullopt;
  // ICMP is left out although classify says it requires ports: there the two fields carry a type
  // and a code, so their order means nothing.
  if (*text != "6" && *text != "17" && !ascii_iequals(*text, "tcp") && !ascii_iequals(*text, "udp")) return std::nullopt;
  if (from == nullptr || to == nullptr) return std::nullopt;
  const auto from_port = coercion::coerce_to_integer(*from);
  const auto to_port = coercion::coerce_to_integer(*to);
  // Equal ports are a valid range of one port: 80 to 80 passes, while 443 to 80 is returned.
  if (!from_port || !to_port || *from_port <= *to_port) return std::nullopt;
  return std::pair{*from_port, *to_port};
}

void check_sg_inverted_inline(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::EC2::SecurityGroup")) {
    const auto* resource = model.resources.find(id);
    if (resource == nullptr) continue;
    for (std::string_view key : RULE_LIST_KEYS) {
      const std::optional<Json> list = property_json(*resource, key);
      if (!list || !list->is_array()) continue;
      // Points into the local optional, which stays alive for the whole loop over its items.
      const Json* rules = &*list;
      for (std::size_t i = 0; i < rules->size(); ++i) {
        const Json& rule = (*rules)[i];
        const auto range =
            sg_inverted_port_range(ref_reading::member(rule, "IpProtocol"), ref_reading::member(rule, "FromPort"),
                                   ref_reading::member(rule, "ToPort"));
        if (range) push_inverted(out, model, id, fmt::format("Properties.{}.{}", key, i), *range);
      }
    }
  }
}

void check_sg_inverted_standalone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (std::string_view type : RULE_TYPES) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      // A value that can't be resolved leaves its optional empty, which optional_ptr turns into
      // null and sg_inverted_port_range into no finding.
      const auto protocol = resolve_concrete(model, id, "Properties.IpProtocol");
      const auto from = resolve_concrete(model, id, "Properties.FromPort");
      const auto to = resolve_concrete(model, id, "Properties.ToPort");
      const auto range = sg_inverted_port_range(optional_ptr(protocol), optional_ptr(from), optional_ptr(to));
      if (range) push_inverted(out, model, id, "Properties.FromPort", *range);
    }
  }
}

// Works on the resolved property value and not on property_json, because a list may be known as a
// list while some of its items are only partly known.
void check_sg_ports_inline(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::EC2::SecurityGroup")) {
    const auto* resource = model.resources.find(id);
    if (resource == nullptr || resource->properties.empty()) continue;
    for (std::string_view key : RULE_LIST_KEYS) {
      const rv::ResolvedValuePtr* value = resource->properties.find(key);
      if (value == nullptr || !*value) continue;
      std::vector<Json> items;
      // A fully known list is one concrete array, and a partly known one is a List whose items are
      // converted singly. Both fill items in order, so index i below is still the rule's position
      // in the list.
      if (const auto* c = (*value)->as<rv::Concrete>()) {
        if (!c->value().is_array()) continue;
        items.assign(c->value().begin(), c->value().end());
      } else if (const auto* list = (*value)->as<rv::List>()) {
        for (const auto& item : list->items) items.push_back(resolved_to_json_best_effort(*item));
      } else {
        // Any other kind of value offers no items to walk, so the key is passed over.
        continue;
      }
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& rule = items[i];
        const Json* protocol = ref_reading::member(rule, "IpProtocol");
        // One port is enough to count as having ports, both for the missing-port and for the
        // ignored-port finding.
        const bool has_ports =
            ref_reading::member(rule, "FromPort") != nullptr || ref_reading::member(rule, "ToPort") != nullptr;
        const std::string path = fmt::format("Properties.{}.{}", key, i);
        push_port_findings(out, model, id, protocol, has_ports, path, path + ".FromPort");
      }
    }
  }
}

void check_sg_ports_standalone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (std::string_view type : RULE_TYPES) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      const auto protocol = resolve_concrete(model, id, "Properties.IpProtocol");
      // Only the presence of a port matters here, so it is asked for directly and not through
      // resolve_concrete, which is kept for the protocol.
      const bool has_ports =
          q::has_property(model, id, "Properties.FromPort") || q::has_property(model, id, "Properties.ToPort");
      push_port_findings(out, model, id, optional_ptr(protocol), has_ports, "Properties", "Properties.FromPort");
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
