#pragma once
// The GetAtt data and schema metadata a validator's engines read: the shared
// process-wide values when no overlay adds facts, otherwise a copy of them with the
// overlay types' facts laid over. The shared values never change.
#include <memory>

#include "formwork/common/result.hpp"
#include "formwork/data_source/getatt_data.hpp"

namespace formwork::schema_validator {

using data_source::GetattData;
using data_source::GetattDataError;
using data_source::SchemaMetadataCatalog;
using data_source::SchemaMetadataError;
using data_source::SchemaMetadataMap;

// `base` itself when `overlay` has no attribute names and no attribute types;
// otherwise a copy where each overlay type's names are merged into the base list
// (byte order, each once) and its attribute types replace the base types of the
// same attributes.
std::shared_ptr<const GetattData> lay_getatt_overlays(std::shared_ptr<const GetattData> base,
                                                      const GetattData& overlay);

// `base` itself when `overlay` is empty; otherwise a catalog where each overlay entry
// replaces the base entry of its type whole.
std::shared_ptr<const SchemaMetadataCatalog> lay_schema_metadata_overlays(
    std::shared_ptr<const SchemaMetadataCatalog> base, const SchemaMetadataMap& overlay);

// The same over the process-wide base values; their read errors are returned as they are.
Result<std::shared_ptr<const GetattData>, GetattDataError> getatt_data_with_overlays(
    const GetattData& overlay);
Result<std::shared_ptr<const SchemaMetadataCatalog>, SchemaMetadataError>
schema_metadata_catalog_with_overlays(const SchemaMetadataMap& overlay);

}  // namespace formwork::schema_validator
