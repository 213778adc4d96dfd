#pragma once
// What the command road asks of the schema validator: whether a resource type has a
// compiled schema, and the schema facts of one type (property kinds, read-only and
// primary-identifier names). Both answers come from the same lookup, so they agree.
#include <memory>
#include <optional>
#include <string_view>

#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"

namespace formwork::validation_engine::cli {

using data_source::derived::PropertyValueType;
using data_source::derived::ResourceSchemaMetadata;

class SchemaFacts {
 public:
  virtual ~SchemaFacts() = default;
  // True when a compiled schema of exactly this name exists.
  virtual bool has_resource_type(std::string_view type_name) const = 0;
  // The facts of the type, or nothing when `has_resource_type` is false.
  virtual std::optional<ResourceSchemaMetadata> resource_schema_metadata(
      std::string_view type_name) const = 0;
};

// The facts of the schemas in one store (the embedded one, or a validator's own copy
// with its overlays applied).
class StoreSchemaFacts final : public SchemaFacts {
 public:
  explicit StoreSchemaFacts(std::shared_ptr<const schema_validator::CompiledSchemaStore> store);
  bool has_resource_type(std::string_view type_name) const override;
  std::optional<ResourceSchemaMetadata> resource_schema_metadata(
      std::string_view type_name) const override;

 private:
  std::shared_ptr<const schema_validator::CompiledSchemaStore> store_;
};

}  // namespace formwork::validation_engine::cli
