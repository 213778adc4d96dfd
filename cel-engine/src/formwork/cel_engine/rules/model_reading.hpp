#pragma once
// Reading resolved property values of the model, shared by the native rule families.
#include <optional>
#include <string_view>

#include "formwork/common/json.hpp"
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

}  // namespace formwork::cel_engine::rules
