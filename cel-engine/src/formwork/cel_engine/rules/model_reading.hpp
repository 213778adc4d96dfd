#pragma once
// Reading the model, shared by the native rule families: resolved property values, the
// references each resource makes and the template's public conditions.
#include <cstddef>
#include <optional>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::cel_engine::rules {

// The concrete JSON at the dotted path (the deep resolution, else the plain one), or null.
inline const Json* concrete_at(const template_model::model::SemanticModel& model, std::string_view logical_id,
                               std::string_view path) {
  const template_model::resolver::ResolvedValuePtr value = template_model::model::value_at(model, logical_id, path);
  const auto* c = value ? value->as<template_model::resolver::Concrete>() : nullptr;
  return c != nullptr ? &c->value() : nullptr;
}

// The marker form of the resource's top-level property `name` (null when the property is
// written without a value), or nothing when the resource lacks it.
inline std::optional<Json> property_json(const template_model::model::ResolvedResource& resource,
                                         std::string_view name) {
  const template_model::resolver::ResolvedValuePtr* value = resource.properties.find(name);
  if (value == nullptr) return std::nullopt;
  return *value ? template_model::serialization::resolved_value_to_json(**value) : Json(nullptr);
}

// The marker form of all top-level properties of the resource, in their order.
inline Json properties_json(const template_model::model::ResolvedResource& resource) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(resource.properties.size());
  for (const auto& [name, value] : resource.properties) {
    members.emplace(name, value ? template_model::serialization::resolved_value_to_json(*value) : Json(nullptr));
  }
  return out;
}

using RefTag = template_model::resolver::RefKind::Tag;

// Calls `visit(logical_id, resource, edge)` for each reference a resource makes: resources in
// template order, each one's references in the order the reference graph recorded them.
template <class Visit>
void for_each_resource_edge(const template_model::model::SemanticModel& model, Visit&& visit) {
  // The graph holds each resource's edges by its position among the resource IDs.
  std::size_t position = 0;
  for (const auto& [id, resource] : model.resources) {
    for (const template_model::graph::Edge& edge : model.reference_graph.outgoing_edges(position++, id))
      visit(id, resource, edge);
  }
}

// The attribute of a GetAtt edge or the variable of a Sub edge; empty for the other kinds.
inline std::string_view edge_attribute(const template_model::graph::Edge& edge) { return edge.kind.attr(); }

// The enclosing Fn::If branches of an edge, or the empty text when it sits in none.
inline std::string_view edge_condition_context(const template_model::graph::Edge& edge) {
  return edge.condition_context ? std::string_view(*edge.condition_context) : std::string_view();
}

// Calls `visit(name, expression)` for each condition the template declares, in its order.
template <class Visit>
void for_each_public_condition(const template_model::model::SemanticModel& model, Visit&& visit) {
  if (!model.condition_model_storage) return;
  for (const auto& [name, expr] : model.condition_model().conditions()) {
    if (!template_model::diagnostic::is_internal_condition_name(name)) visit(name, expr);
  }
}

inline std::size_t public_condition_count(const template_model::model::SemanticModel& model) {
  std::size_t n = 0;
  for_each_public_condition(model, [&n](const auto&, const auto&) { ++n; });
  return n;
}

}  // namespace formwork::cel_engine::rules
