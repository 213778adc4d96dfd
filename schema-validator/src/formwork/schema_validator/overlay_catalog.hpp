#pragma once
// OverlayCatalog: the reference facts of the overlay types (GetAtt names and
// types, primary identifiers, schema-metadata entries), derived from their compiled
// schemas by the same rules that produced the built-in data.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/schema_validator/overlay.hpp"

namespace formwork::schema_validator {

class CompiledSchemaStore;

struct OverlayCatalog {
  // Overlay type names, in byte order, each once.
  std::vector<std::string> overlay_types;
  // type -> GetAtt attribute names (types with at least one)
  std::unordered_map<std::string, std::vector<std::string>> getatt_attributes;
  // type -> attribute -> JSON type name (types with at least one typed attribute)
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>>
      getatt_attribute_types;
  // type -> primary identifier property names
  std::unordered_map<std::string, std::vector<std::string>> primary_identifiers;
  // type -> schema-metadata entry (every overlay type found in the store)
  data_source::SchemaMetadataMap schema_metadata;

  // The catalog of `type_names` (any order, repeats allowed) over the store after
  // every overlay was applied; a name without a stored schema is skipped.
  static OverlayCatalog from_store(const CompiledSchemaStore& store,
                                   const std::vector<std::string>& type_names);
};

// Rejects the first dangling definition reference of the applied overlay types (in
// the given order; per type the first location in sorted order), else builds the
// catalog.
Result<OverlayCatalog, SchemaOverlayError> build_validated_overlay_catalog(
    const CompiledSchemaStore& store, const std::vector<std::string>& applied_type_names);

// The GetAtt data and schema metadata of a validator's engines: the shared base
// values themselves when the catalog adds nothing, else copies with its facts laid over.
Result<std::shared_ptr<const data_source::GetattData>, data_source::GetattDataError>
getatt_data_with_overlays(const OverlayCatalog& catalog);
Result<std::shared_ptr<const data_source::SchemaMetadataCatalog>, data_source::SchemaMetadataError>
schema_metadata_catalog_with_overlays(const OverlayCatalog& catalog);

}  // namespace formwork::schema_validator
