// Sensitive ports open to the internet.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::best_practices {
namespace {

namespace tmm = template_model::model;
using diagnostics::Diagnostic;
using template_model::resolver::Concrete;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view INGRESS = "Properties.SecurityGroupIngress";

std::string joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

// The number of rules of a security group's inline ingress list. A list one of whose rules
// refers to another resource (a source security group) is not concrete as a whole, but each of
// its rules is still read on its own.
std::size_t ingress_rule_count(const Model& model, const std::string& logical_id) {
  const template_model::resolver::ResolvedValuePtr value = tmm::value_at(model, logical_id, INGRESS);
  if (!value) return 0;
  if (const auto* list = value->as<template_model::resolver::List>()) return list->items.size();
  const Concrete* c = value->as<Concrete>();
  return c != nullptr && c->value().is_array() ? c->value().size() : 0;
}

}  // namespace

std::optional<std::string> resolve_str(const Model& model, std::string_view logical_id, std::string_view path) {
  const Json* v = concrete_at(model, logical_id, path);
  if (v == nullptr) return std::nullopt;
  return template_model::coercion::coerce_to_string(*v);
}

std::optional<std::int64_t> resolve_i64(const Model& model, std::string_view logical_id, std::string_view path) {
  const Json* v = concrete_at(model, logical_id, path);
  if (v == nullptr) return std::nullopt;
  return template_model::coercion::coerce_to_integer(*v);
}

void check_sg_rule(std::vector<Diagnostic>& out, const Model& model, std::string_view logical_id,
                   std::string_view rule_path, const std::vector<std::uint16_t>& sensitive_ports) {
  const auto cidr_v4 = resolve_str(model, logical_id, joined(rule_path, ".CidrIp"));
  const auto cidr_v6 = resolve_str(model, logical_id, joined(rule_path, ".CidrIpv6"));
  std::string_view source;
  if (cidr_v4 && *cidr_v4 == "0.0.0.0/0") {
    source = "0.0.0.0/0";
  } else if (cidr_v6 && *cidr_v6 == "::/0") {
    source = "::/0";
  } else {
    return;
  }
  const std::string_view finding_path = rule_path.starts_with(INGRESS) ? INGRESS : std::string_view("Properties");

  const auto protocol = resolve_str(model, logical_id, joined(rule_path, ".IpProtocol"));
  if (protocol && *protocol == "-1") {
    for (const std::uint16_t port : sensitive_ports) {
      out.push_back(make_resource_diagnostic(
          "W2508", fmt::format("Security group allows all traffic from {} - sensitive port {} is exposed", source, port),
          model, logical_id, finding_path, "Restrict the CIDR range or limit the protocol"));
    }
    return;
  }
  const auto from = resolve_i64(model, logical_id, joined(rule_path, ".FromPort"));
  const auto to = resolve_i64(model, logical_id, joined(rule_path, ".ToPort"));
  if (!from || !to) return;
  for (const std::uint16_t port : sensitive_ports) {
    if (*from > port || port > *to) continue;
    out.push_back(make_resource_diagnostic(
        "W2508",
        fmt::format("Security group allows {} access to sensitive port {} (range {}-{})", source, port, *from, *to),
        model, logical_id, finding_path, "Restrict the CIDR range to specific IP addresses"));
  }
}

std::vector<Diagnostic> eval_sensitive_port_rules(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  const auto& ports = ctx.cached.sensitive_ports;
  for (const std::string& id : tmm::resources_of_type(model, "AWS::EC2::SecurityGroup")) {
    const std::size_t count = ingress_rule_count(model, id);
    for (std::size_t i = 0; i < count; ++i) {
      check_sg_rule(out, model, id, fmt::format("{}.{}", INGRESS, i), ports);
    }
  }
  for (const std::string& id : tmm::resources_of_type(model, "AWS::EC2::SecurityGroupIngress")) {
    check_sg_rule(out, model, id, "Properties", ports);
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::best_practices
