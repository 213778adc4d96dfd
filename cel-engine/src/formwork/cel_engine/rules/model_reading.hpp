#pragma once
// Reading resolved property values of the model, shared by the native rule families.
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::cel_engine::rules {

// The concrete JSON at the dotted path (the deep resolution, else the plain one), or null.
inline const Json* concrete_at(const template_model::model::SemanticModel& model, std::string_view logical_id,
                               std::string_view path) {
  const template_model::resolver::ResolvedValuePtr value = template_model::model::value_at(model, logical_id, path);
  const auto* c = value ? value->as<template_model::resolver::Concrete>() : nullptr;
  return c != nullptr ? &c->value() : nullptr;
}

}  // namespace formwork::cel_engine::rules
