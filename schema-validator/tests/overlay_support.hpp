#pragma once
// Applying overlay schemas written as JSON text to a small fixture store.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/schema_validator/overlay.hpp"
#include "schema_store_fixtures.hpp"

namespace formwork::schema_validator::testing {

// The message of the rejection, or "" when the overlay was applied.
inline std::string apply_json(CompiledSchemaStore& store, std::string_view name,
                              const Json& schema) {
  auto applied = apply_overlay(store, name, schema);
  return applied ? std::string() : applied.error().message();
}

inline std::string apply_text(CompiledSchemaStore& store, std::string_view name,
                              std::string_view schema_text) {
  return apply_json(store, name, Json::parse(schema_text));
}

inline std::string invalid(std::string_view name, std::string_view detail) {
  return "Invalid additional schema for '" + std::string(name) + "': " + std::string(detail);
}

inline std::string unsupported(std::string_view name, std::string_view what, std::string_view path) {
  return invalid(name, std::string(what) + " at '" + std::string(path) +
                           "'. Applying it would validate less than the schema states");
}

}  // namespace formwork::schema_validator::testing
