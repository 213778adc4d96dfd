/*
 * Combines overlay facts with the process-wide base values while leaving those values untouched.
 * The two functions at the end fetch the shared base, pass a read error straight back, and
 * otherwise give the base to the matching `lay_` function. GetAtt data is merged here type by type
 * on a copy, while metadata layering is left to `SchemaMetadataCatalog::layered`.
 */
#include "formwork/schema_validator/overlay_data.hpp"

#include <algorithm>
#include <utility>

namespace formwork::schema_validator {

std::shared_ptr<const GetattData> lay_getatt_overlays(std::shared_ptr<const GetattData> base,
                                                      const GetattData& overlay) {
  if (overlay.getatt_attributes.empty() && overlay.getatt_attribute_types.empty()) return base;
  // A null base is treated as empty data, so the result then holds the overlay's facts alone.
  auto copy = std::make_shared<GetattData>(base ? *base : GetattData{});
  for (const auto& [type, names] : overlay.getatt_attributes) {
    auto& list = copy->getatt_attributes[type];
    list.insert(list.end(), names.begin(), names.end());
    // Sorting brings repeats together for `std::unique`: base {Arn, Id} with overlay {Id, Alias}
    // ends as {Alias, Arn, Id}.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  for (const auto& [type, types] : overlay.getatt_attribute_types) {
    auto& map = copy->getatt_attribute_types[type];
    // A plain `emplace` would keep the base type; attributes the overlay does not mention keep
    // theirs.
    for (const auto& [attribute, json_type] : types) map.insert_or_assign(attribute, json_type);
  }
  return copy;
}

std::shared_ptr<const SchemaMetadataCatalog> lay_schema_metadata_overlays(
    std::shared_ptr<const SchemaMetadataCatalog> base, const SchemaMetadataMap& overlay) {
  return SchemaMetadataCatalog::layered(std::move(base), overlay);
}

Result<std::shared_ptr<const GetattData>, GetattDataError> getatt_data_with_overlays(
    const GetattData& overlay) {
  auto base = data_source::shared_base_getatt_data();
  if (!base) return make_err(std::move(base).error());
  return lay_getatt_overlays(std::move(base).value(), overlay);
}

Result<std::shared_ptr<const SchemaMetadataCatalog>, SchemaMetadataError>
schema_metadata_catalog_with_overlays(const SchemaMetadataMap& overlay) {
  auto base = data_source::shared_base_schema_metadata();
  if (!base) return make_err(std::move(base).error());
  return lay_schema_metadata_overlays(std::move(base).value(), overlay);
}

}  // namespace formwork::schema_validator
