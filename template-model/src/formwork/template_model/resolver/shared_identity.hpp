#pragma once
// The identity of a resolved value held in more than one place.
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolver {

// The address that stands for a value held in more than one place, for a walk over it to be
// answered once for all its places (a serverless global that every function takes, a
// parameter's JSON that many references give): the value's own address when more than one
// pointer holds it, else the JSON's address when the value is concrete and its JSON is shared.
// Null for a value held once, and for a concrete scalar (no walk over it is worth keeping).
// Two values with the same address are the same value, as long as both are held.
inline const void* shared_identity(const ResolvedValuePtr& value) noexcept {
  if (!value) return nullptr;
  const auto* c = value->as<Concrete>();
  if (c != nullptr && !c->value().is_structured()) return nullptr;
  if (value.use_count() > 1) return value.get();
  if (c != nullptr && c->json.use_count() > 1) return &c->value();
  return nullptr;
}

}  // namespace formwork::template_model::resolver
