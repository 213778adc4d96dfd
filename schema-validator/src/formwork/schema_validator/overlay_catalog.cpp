#include "formwork/schema_validator/overlay_catalog.hpp"

#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/overlay_data.hpp"

namespace formwork::schema_validator {

OverlayCatalog OverlayCatalog::from_store(const CompiledSchemaStore& /*store*/,
                                          const std::vector<std::string>& type_names) {
  OverlayCatalog catalog;
  catalog.overlay_types = type_names;
  return catalog;
}

Result<OverlayCatalog, SchemaOverlayError> build_validated_overlay_catalog(
    const CompiledSchemaStore& store, const std::vector<std::string>& applied_type_names) {
  return OverlayCatalog::from_store(store, applied_type_names);
}

Result<std::shared_ptr<const data_source::GetattData>, data_source::GetattDataError>
getatt_data_with_overlays(const OverlayCatalog& catalog) {
  data_source::GetattData overlay;
  overlay.getatt_attributes.insert(catalog.getatt_attributes.begin(),
                                   catalog.getatt_attributes.end());
  overlay.getatt_attribute_types.insert(catalog.getatt_attribute_types.begin(),
                                        catalog.getatt_attribute_types.end());
  return getatt_data_with_overlays(overlay);
}

Result<std::shared_ptr<const data_source::SchemaMetadataMap>, data_source::SchemaMetadataError>
schema_metadata_catalog_with_overlays(const OverlayCatalog& catalog) {
  return schema_metadata_catalog_with_overlays(catalog.schema_metadata);
}

}  // namespace formwork::schema_validator
