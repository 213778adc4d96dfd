/*
 * Derives lookup facts for the overlay types from their compiled schemas and passes them on to be
 * laid over the shared base data. `build_validated_overlay_catalog` first refuses dangling
 * references, then `from_store` reads each type's schema and fills the catalog's maps; the last
 * two functions hand those maps to the overloads that do the layering. The store is only read, and
 * the catalog is a snapshot of it, so overlays have to be applied before the catalog is built.
 */
#include "formwork/schema_validator/overlay_catalog.hpp"

#include <algorithm>
#include <utility>

#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/overlay_data.hpp"
#include "formwork/schema_validator/ref_type_store.hpp"

namespace formwork::schema_validator {

namespace {

namespace derived = data_source::derived;
using data_source::SchemaMetadataEntry;
using data_source::SchemaPropertyConstraints;
using data_source::compiled_schema::PropSchema;

// Gives nullopt instead of an empty struct, so a property without constraints gets no key in
// `property_constraints`.
std::optional<SchemaPropertyConstraints> constraints_of(const PropSchema& p) {
  SchemaPropertyConstraints c;
  c.pattern = p.pattern;
  c.format = p.format;
  c.min_length = p.min_length;
  c.max_length = p.max_length;
  c.min_items = p.min_items;
  c.max_items = p.max_items;
  // An explicit false counts as absent: it sets nothing and cannot by itself produce an entry.
  if (p.unique_items && *p.unique_items) c.unique_items = true;
  if (p.minimum) c.minimum = derived::bound_json(*p.minimum);
  if (p.maximum) c.maximum = derived::bound_json(*p.maximum);
  const bool any = c.pattern || c.format || c.min_length || c.max_length || c.min_items ||
                   c.max_items || c.unique_items || c.minimum || c.maximum;
  if (!any) return std::nullopt;
  return c;
}

SchemaMetadataEntry metadata_entry(const CompiledSchema& schema) {
  SchemaMetadataEntry entry;
  for (const auto& [name, prop] : schema.properties) entry.properties.push_back(name);  // sorted map
  entry.required = schema.required;
  for (const auto& [name, prop] : schema.properties) {
    auto resolved = prop.resolve(schema.definitions);
    if (auto t = derived::primary_type(prop, schema.definitions)) entry.property_types.emplace(name, *t);
    // The exact list wins and the case-insensitive one is read only when it is empty. The entry
    // does not record which kind it came from.
    if (!resolved->enum_values.empty()) {
      entry.property_enums.emplace(name, resolved->enum_values);
    } else if (!resolved->enum_case_insensitive.empty()) {
      entry.property_enums.emplace(name, resolved->enum_case_insensitive);
    }
    if (auto c = constraints_of(resolved.get())) entry.property_constraints.emplace(name, std::move(*c));
  }
  entry.required_or = schema.required_or;
  entry.required_xor = schema.required_xor;
  for (const auto& [k, v] : schema.dependent_required) entry.dependent_required.emplace(k, v);
  for (const auto& [k, v] : schema.dependent_excluded) entry.dependent_excluded.emplace(k, v);
  entry.never_replaced = derived::never_replaced(schema);
  return entry;
}

}  // namespace

OverlayCatalog OverlayCatalog::from_store(const CompiledSchemaStore& store,
                                          const std::vector<std::string>& type_names) {
  OverlayCatalog catalog;
  catalog.overlay_types = type_names;
  // `std::unique` drops only adjacent repeats, so the sort has to come first: {B, A, B} becomes
  // {A, B, B}, then {A, B}.
  std::sort(catalog.overlay_types.begin(), catalog.overlay_types.end());
  catalog.overlay_types.erase(std::unique(catalog.overlay_types.begin(), catalog.overlay_types.end()),
                              catalog.overlay_types.end());
  if (catalog.overlay_types.empty() || store.schemas.empty()) return catalog;

  const auto& overrides = shared_getatt_return_type_overrides();
  for (const auto& name : catalog.overlay_types) {
    const CompiledSchema* schema = store.schema(name);
    // The name is skipped here but stays in `overlay_types`, so that list can hold types that have
    // no entry in the maps.
    if (schema == nullptr) continue;
    // Empty results add no key, here and for the attribute types below.
    // `getatt_data_with_overlays` depends on this, since it takes two empty maps to mean that
    // there is nothing to lay over the base.
    if (auto names = derived::getatt_attribute_names(*schema); !names.empty()) {
      catalog.getatt_attributes.emplace(name, std::move(names));
    }
    if (auto types = derived::derive_getatt_attribute_types(*schema, overrides); !types.empty()) {
      catalog.getatt_attribute_types.emplace(name, std::unordered_map<std::string, std::string>(
                                                       types.begin(), types.end()));
    }
    if (auto ids = derived::primary_identifier_entry(*schema)) {
      catalog.primary_identifiers.emplace(name, std::move(*ids));
    }
    catalog.schema_metadata.emplace(name, metadata_entry(*schema));
  }
  return catalog;
}

Result<OverlayCatalog, SchemaOverlayError> build_validated_overlay_catalog(
    const CompiledSchemaStore& store, const std::vector<std::string>& applied_type_names) {
  // Walks the caller's order, not the sorted copy made in `from_store`, because that order decides
  // which type's fault is reported.
  for (const auto& name : applied_type_names) {
    const CompiledSchema* schema = store.schema(name);
    if (schema == nullptr) continue;
    if (auto e = overlay::first_dangling_ref(*schema)) return make_err(std::move(*e));
  }
  return OverlayCatalog::from_store(store, applied_type_names);
}

Result<std::shared_ptr<const data_source::GetattData>, data_source::GetattDataError>
getatt_data_with_overlays(const OverlayCatalog& catalog) {
  // Only the two GetAtt maps matter here; a catalog with just identifiers or metadata still shares
  // the base value without a copy.
  if (catalog.getatt_attributes.empty() && catalog.getatt_attribute_types.empty()) {
    return data_source::shared_base_getatt_data();
  }
  data_source::GetattData overlay;
  overlay.getatt_attributes = catalog.getatt_attributes;
  overlay.getatt_attribute_types = catalog.getatt_attribute_types;
  // The argument is a `GetattData`, so this picks the overload from overlay_data.hpp and does not
  // recurse.
  return getatt_data_with_overlays(overlay);
}

Result<std::shared_ptr<const data_source::SchemaMetadataCatalog>, data_source::SchemaMetadataError>
schema_metadata_catalog_with_overlays(const OverlayCatalog& catalog) {
  return schema_metadata_catalog_with_overlays(catalog.schema_metadata);
}

}  // namespace formwork::schema_validator
