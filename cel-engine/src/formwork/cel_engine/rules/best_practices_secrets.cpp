// Best-practice groups over passwords and secrets: password properties holding a literal or a
// non-secure dynamic reference, parameters feeding a password without NoEcho, and secret
// properties fed by a parameter instead of a dynamic reference. They read reference edges,
// property names and values from the model. No finding or log
// line carries a property's value.
#include <algorithm>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/cel_engine/rules/best_practices_groups.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/named_keys.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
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

}  // namespace

void password_properties(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const auto& names = ctx.cached.rule_tables.password_property_names;
  // The source paths of the parameter references under a password property, per resource: a
  // value built around a parameter (an Fn::Join item, a branch of an Fn::If) is backed by it.
  std::unordered_map<std::string, std::vector<std::string_view>> parameter_sources;
  for_each_resource_edge(*ctx.model, [&](const std::string& id, const auto&, const Edge& edge) {
    if (!is_ref_edge(edge)) return;
    if (password_property_of(ctx, property_rest(edge)).empty()) return;
    if (model.parameters.contains(edge.target)) parameter_sources[id].push_back(edge.source_path);
  });
  // Whether a parameter reference sits at the authored path or below it.
  const auto parameter_backed = [&parameter_sources](const std::string& id, std::string_view at) {
    const auto found = parameter_sources.find(id);
    if (found == parameter_sources.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [at](std::string_view source) {
      return source == at || (source.starts_with(at) && source.size() > at.size() && source[at.size()] == '.');
    });
  };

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
    const auto secure_reference = [&](const std::string& p, const std::string& full,
                                      const template_model::resolved_value::ConditionScenario& scenario) {
      std::string slashed = p;
      for (char& ch : slashed) {
        if (ch == '.') ch = '/';
      }
      out.push_back(resources_extra::holding_under(
          validation_engine::make_resource_diagnostic(
              "W2501",
              fmt::format("Password should use a secure dynamic reference for Resources/{}/Properties/{}", id, slashed),
              model, id, full),
          scenario));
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
          if (contains_insecure_reference(*reason)) secure_reference(p, full, {});
          continue;
        }
      }
      // Every branch that chooses a literal text is judged, under its own scenario.
      for (const auto& alternative : tmm::value_alternatives(model, id, full)) {
        const std::string* text = resources_extra::known_text(alternative.value);
        if (text == nullptr || is_secure_reference(*text)) continue;
        if (text->find("{{resolve:") != std::string::npos) {
          secure_reference(p, full, alternative.scenario);
          continue;
        }
        const auto branch = alternative.scenario.empty()
                                ? std::nullopt
                                : tmm::scenario_source_path(model, id, full, alternative.scenario);
        if (parameter_backed(id, branch ? std::string_view(*branch) : std::string_view(full))) continue;
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic(
                "W2501",
                fmt::format(
                    "Property '{}' should not be a hardcoded string - use a parameter with NoEcho or a dynamic reference",
                    last_piece(p)),
                model, id, full),
            alternative.scenario));
      }
    }
  }
}

void password_parameters(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for_each_resource_edge(*ctx.model, [&](const std::string& id, const auto& resource, const Edge& edge) {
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
    // The parameter is used so only where the resource is created: the finding, made on the
    // parameter, holds under the resource's Condition too.
    auto scenario = branch->scenario;
    if (resource.condition && model.condition_model().conditions().contains(*resource.condition)) {
      if (const auto created = scenario.get(*resource.condition); created && !*created) return;
      scenario.set(*resource.condition, true);
      if (!tmm::scenario_can_hold(model, scenario)) return;
    }
    out.push_back(resources_extra::holding_under(
        validation_engine::make_resource_diagnostic(
            "W2501", fmt::format("Parameter {} used as {}, therefore NoEcho should be True", target, leaf), model, "",
            fmt::format("Parameters/{}", target)),
        scenario));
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
