/*
 * Answers schema questions from one compiled store whose ownership it shares; both lookups treat a
 * null store like a store that lacks the type.
 */
#include "formwork/validation_engine/cli/schema_facts.hpp"

#include <utility>

namespace formwork::validation_engine::cli {

StoreSchemaFacts::StoreSchemaFacts(
    std::shared_ptr<const schema_validator::CompiledSchemaStore> store)
    : store_(std::move(store)) {}

bool StoreSchemaFacts::has_resource_type(std::string_view type_name) const {
  return store_ && store_->schema(type_name) != nullptr;
}

std::optional<ResourceSchemaMetadata> StoreSchemaFacts::resource_schema_metadata(
    std::string_view type_name) const {
  if (!store_) return std::nullopt;
  const auto* schema = store_->schema(type_name);
  if (schema == nullptr) return std::nullopt;
  // The facts are derived from the schema on request; nothing is kept here between calls.
  return data_source::derived::resource_schema_metadata(*schema);
}

}  // namespace formwork::validation_engine::cli
