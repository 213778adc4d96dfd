// Retention periods, deprecated resource types and sensitive ports open to the internet.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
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

// The concrete JSON at the dotted path (resolve_deep, else resolve), or null.
const Json* concrete_at(const Model& model, std::string_view logical_id, std::string_view path) {
  template_model::resolver::ResolvedValuePtr value = tmm::resolve_deep(model, logical_id, path);
  if (!value) value = tmm::resolve(model, logical_id, path);
  if (!value) return nullptr;
  const Concrete* c = value->as<Concrete>();
  return c != nullptr ? &c->value() : nullptr;
}

std::string joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

// True when the resource's resolved properties lack `name`, or some alternative of it is
// null, or it has no alternative at all. A value that only deployment determines (a
// parameter, an attribute of another resource) has alternatives, just none known in advance:
// it is set explicitly and satisfies the rule.
bool retention_unsatisfied(const Model& model, const tmm::ResolvedResource& resource, const std::string& name) {
  if (!resource.properties.contains(name)) return true;
  const std::string path = joined("Properties.", name);
  const auto alternatives = tmm::resolve_scenarios_json_shared(model, resource.logical_id, path);
  if (!alternatives || alternatives->items.empty()) {
    return tmm::resolve_scenarios(model, resource.logical_id, path).empty();
  }
  return std::any_of(alternatives->items.begin(), alternatives->items.end(),
                     [](const tmm::JsonScenario& a) { return a.first.is_null(); });
}

// Database instances that take their backups elsewhere: Aurora members and read replicas,
// and instances whose engine is not known as a string.
bool db_instance_is_exempt(const Json& input, const std::string& logical_id) {
  const auto resources = input.find("resources");
  if (resources == input.end() || !resources->is_object()) return true;
  const auto entry = resources->find(logical_id);
  if (entry == resources->end() || !entry->is_object()) return true;
  const auto props = entry->find("properties");
  if (props == entry->end() || !props->is_object()) return true;
  const auto engine = props->find("Engine");
  if (engine == props->end() || !engine->is_string()) return true;
  if (engine->get_ref<const std::string&>().starts_with("aurora")) return true;
  return props->find("SourceDBInstanceIdentifier") != props->end();
}

// The number of rules of a security group's inline ingress list. A list one of whose rules
// refers to another resource (a source security group) is not concrete as a whole, but each of
// its rules is still read on its own.
std::size_t ingress_rule_count(const Model& model, const std::string& logical_id) {
  template_model::resolver::ResolvedValuePtr value = tmm::resolve_deep(model, logical_id, INGRESS);
  if (!value) value = tmm::resolve(model, logical_id, INGRESS);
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

std::vector<Diagnostic> eval_retention_period_rules(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  // The reference table is hashed; its types are visited in byte order, which is the
  // order of the embedded document.
  std::vector<const std::string*> types;
  types.reserve(ctx.cached.retention_period_requirements.size());
  for (const auto& entry : ctx.cached.retention_period_requirements) types.push_back(&entry.first);
  std::sort(types.begin(), types.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  for (const std::string* type : types) {
    const auto& names = ctx.cached.retention_period_requirements.find(*type)->second;
    const bool db_instance = *type == "AWS::RDS::DBInstance";
    for (const std::string& id : tmm::resources_of_type(model, *type)) {
      if (db_instance && db_instance_is_exempt(ctx.input, id)) continue;
      const tmm::ResolvedResource* resource = model.resources.find(id);
      if (resource == nullptr) continue;
      for (const std::string& name : names) {
        if (!retention_unsatisfied(model, *resource, name)) continue;
        out.push_back(make_resource_diagnostic(
            "I3013",
            fmt::format("'{}' is a required property (The default retention period will delete the data after a "
                        "pre-defined time. Set an explicit values to avoid data loss on resource)",
                        name),
            model, id, "Properties"));
        break;
      }
    }
  }
  return out;
}

std::vector<Diagnostic> eval_deprecated_resource_types(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  if (ctx.cached.deprecated_resource_types.empty()) return out;
  for (const auto& [id, resource] : model.resources) {
    if (!ctx.cached.deprecated_resource_types.contains(resource.resource_type)) continue;
    out.push_back(make_resource_diagnostic(
        "W9009", fmt::format("Resource type '{}' is deprecated - consider using a newer alternative", resource.resource_type),
        model, id, "", fmt::format("Replace {} with a supported alternative", resource.resource_type)));
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::best_practices
