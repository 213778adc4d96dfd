// Best-practice groups over passwords and secrets: password properties holding a literal or a
// non-secure dynamic reference, parameters feeding a password without NoEcho, and secret
// properties fed by a parameter instead of a dynamic reference. They read reference edges,
// property names and values from the model. No finding or log
// line carries a property's value.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/cel_engine/rules/best_practices_groups.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/named_keys.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::best_practices {

bool find_password_property_paths(const Json& value, const std::vector<std::string>& names, std::string prefix,
                                  std::vector<std::string>& out, std::size_t max_bytes) {
  std::size_t spent = 0;
  return template_model::named_keys::find(
      value, std::move(prefix),
      [&names](std::string_view key) { return std::find(names.begin(), names.end(), key) != names.end(); },
      [&](std::string_view path, std::string_view, const Json& found) {
        // A plain list or map is no password text; the matches nested in it come on their own.
        if (template_model::named_keys::is_plain_container(found)) return true;
        spent += path.size();
        if (spent > max_bytes) return false;
        out.emplace_back(path);
        return true;
      });
}

namespace groups {
namespace {

namespace tmm = template_model::model;
using template_model::resolver::Dynamic;
using template_model::resolver::TypedDynamic;

constexpr std::string_view kProperties = "Properties.";

using template_model::graph::Edge;

bool is_ref_edge(const Edge& edge) { return edge.kind.tag() == RefTag::Ref; }

// The source path after "Properties.", or empty when it does not start so.
std::string_view property_rest(const Edge& edge) {
  const std::string_view source = edge.source_path;
  if (source.size() < kProperties.size() || !source.starts_with(kProperties)) return {};
  return source.substr(kProperties.size());
}

std::string_view last_piece(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

bool is_password_name(const EvalContext& ctx, std::string_view name) {
  for (const auto& n : ctx.cached.rule_tables.password_property_names) {
    if (n == name) return true;
  }
  return false;
}

bool contains_insecure_reference(std::string_view text) {
  return text.find("{{resolve:") != std::string_view::npos &&
         text.find("{{resolve:ssm-secure:") == std::string_view::npos &&
         text.find("{{resolve:secretsmanager:") == std::string_view::npos;
}

bool is_secure_reference(std::string_view text) {
  return text.find("{{resolve:ssm-secure:") != std::string_view::npos ||
         text.find("{{resolve:secretsmanager:") != std::string_view::npos;
}

// Whether the value at the path is a secure dynamic reference (a parameter inside one names
// the secret; it does not hold it).
bool holds_secure_reference(const Model& model, std::string_view id, std::string_view path) {
  const ResolvedValuePtr value = tmm::value_at(model, id, path);
  if (!value) return false;
  if (const auto* d = value->as<Dynamic>()) return is_secure_reference(d->reason);
  if (const auto* t = value->as<TypedDynamic>()) return is_secure_reference(t->reason);
  if (const auto* c = value->as<template_model::resolver::Concrete>())
    return c->value().is_string() && is_secure_reference(c->value().get_ref<const std::string&>());
  return false;
}

// The path up to its last password-named segment: a reference in a branch of an Fn::If or an
// item of an Fn::Join feeds the password property above it. Empty when no segment is one.
std::string_view password_property_of(const EvalContext& ctx, std::string_view rest) {
  std::size_t end = 0;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t dot = std::min(rest.find('.', start), rest.size());
    if (is_password_name(ctx, rest.substr(start, dot - start))) end = dot;
    start = dot + 1;
  }
  return rest.substr(0, end);
}

std::string pair_key(std::string_view id, std::string_view rest) {
  std::string key(id);
  key.push_back('\0');
  key.append(rest);
  return key;
}

}  // namespace

void password_properties(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const auto& names = ctx.cached.rule_tables.password_property_names;
  std::unordered_set<std::string> parameter_backed;
  for_each_resource_edge(*ctx.model, [&](const std::string& id, const auto&, const Edge& edge) {
    if (!is_ref_edge(edge)) return;
    const std::string_view property = password_property_of(ctx, property_rest(edge));
    if (property.empty()) return;
    if (model.parameters.contains(edge.target)) parameter_backed.insert(pair_key(id, property));
  });

  const auto is_name = [&names](std::string_view key) {
    ++rules::t_walked_nodes;
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  // A value many resources hold (a serverless global) is searched once.
  rules::SharedWalks<bool> named_values;
  const auto holds_name = [&is_name](const template_model::resolver::ResolvedValue& v) {
    return template_model::serialization::marker_form_has_key(v, is_name);
  };
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    // Only the properties of a resource with a password-named key somewhere in them are
    // written out and walked.
    const bool named = std::any_of(resource.properties.begin(), resource.properties.end(), [&](const auto& property) {
      return is_name(property.first) || (property.second && named_values.answer(property.second, holds_name));
    });
    if (!named) continue;
    const Json properties = properties_json(resource);
    std::vector<std::string> paths;
    if (!find_password_property_paths(properties, names, "", paths)) {
      log::warn("cel_engine::rules", "password property paths of resource {} stopped after {} paths", id,
                paths.size());
    }
    const auto secure_reference = [&](const std::string& p, const std::string& full) {
      std::string slashed = p;
      for (char& ch : slashed) {
        if (ch == '.') ch = '/';
      }
      out.push_back(validation_engine::make_resource_diagnostic(
          "W2501", fmt::format("Password should use a secure dynamic reference for Resources/{}/Properties/{}", id, slashed),
          model, id, full));
    };
    for (const std::string& p : paths) {
      const std::string full = std::string(kProperties) + p;
      // The value at the full path, nested ones included: a dynamic reference resolves to a
      // value only deployment determines, which the scenario list below leaves out, so a nested
      // non-secure reference is found only here.
      if (const ResolvedValuePtr top = tmm::value_at(model, id, full)) {
        const std::string* reason = nullptr;
        if (const auto* d = top->as<Dynamic>()) reason = &d->reason;
        if (const auto* t = top->as<TypedDynamic>()) reason = &t->reason;
        if (reason != nullptr) {
          if (contains_insecure_reference(*reason)) secure_reference(p, full);
          continue;
        }
      }
      const auto alternatives = tmm::resolve_scenarios_json_shared(model, id, full);
      if (alternatives == nullptr || alternatives->items.empty() || !alternatives->items.front().first.is_string()) {
        continue;
      }
      const std::string& s = alternatives->items.front().first.get_ref<const std::string&>();
      if (is_secure_reference(s)) continue;
      if (s.find("{{resolve:") != std::string::npos) {
        secure_reference(p, full);
        continue;
      }
      if (parameter_backed.contains(pair_key(id, p))) continue;
      out.push_back(validation_engine::make_resource_diagnostic(
          "W2501",
          fmt::format("Property '{}' should not be a hardcoded string - use a parameter with NoEcho or a dynamic reference",
                      last_piece(p)),
          model, id, full));
    }
  }
}

void password_parameters(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for_each_resource_edge(*ctx.model, [&](const std::string& id, const auto&, const Edge& edge) {
    if (!is_ref_edge(edge)) return;
    const std::string_view target = edge.target;
    const auto* parameter = model.parameters.find(target);
    if (parameter == nullptr || parameter->no_echo) return;
    // A reference in a branch of an Fn::If feeds the property above the branch steps, under the
    // branch's scenario.
    const auto branch = tmm::edge_branch(model, edge);
    if (!branch) return;
    const std::string_view leaf = last_piece(branch->path);
    if (!branch->path.starts_with(kProperties) || !is_password_name(ctx, leaf)) return;
    if (holds_secure_reference(model, id, edge.source_path)) return;
    out.push_back(resources_extra::holding_under(
        validation_engine::make_resource_diagnostic(
            "W2501", fmt::format("Parameter {} used as {}, therefore NoEcho should be True", target, leaf), model, "",
            fmt::format("Parameters/{}", target)),
        branch->scenario));
  });
}

void secret_parameters(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const auto& table = ctx.cached.rule_tables.secret_dynamic_reference_property_paths;
  for_each_resource_edge(*ctx.model, [&](const std::string& id, const auto& resource, const Edge& edge) {
    if (!is_ref_edge(edge)) return;
    const std::string_view target = edge.target;
    if (!model.parameters.contains(target)) return;
    const std::string_view type = resource.resource_type;
    // A reference in a branch of an Fn::If stands at the property, under the branch's scenario.
    const auto branch = tmm::edge_branch(model, edge);
    if (!branch) return;
    const std::string_view source = branch->path;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
      const std::size_t dot = source.find('.', start);
      pieces.push_back(source.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    for (const auto& entry : table) {
      if (entry.resource_type != type || entry.segments.size() != pieces.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < pieces.size() && match; ++i) {
        if (const auto* key = std::get_if<data_source::PathKey>(&entry.segments[i])) match = key->name == pieces[i];
      }
      if (!match) continue;
      out.push_back(resources_extra::holding_under(
          validation_engine::make_resource_diagnostic(
              "W1011",
              fmt::format("Use dynamic references (e.g., SSM SecureString) instead of parameter '{}' for secrets", target),
              model, id, source),
          branch->scenario));
      return;
    }
  });
}

}  // namespace groups
}  // namespace formwork::cel_engine::rules::best_practices
