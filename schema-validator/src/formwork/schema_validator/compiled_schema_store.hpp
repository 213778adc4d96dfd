#pragma once
// CompiledSchemaStore: everything the checking of resources against provider
// schemas consults: the compiled schema of every known resource type, the Ref and
// GetAtt types, extension fragments, lifecycle data, region-scoped allowed values
// and the resource types each region offers. Every lookup is by exact,
// case-sensitive text in a hash map.
//
// The compiled-schema document is indexed, not decoded, when the store is built:
// each type name maps to the text of its record, and a record is decoded the first
// time its schema is asked for (once, whichever thread asks first). Listing or
// counting the types needs no decoding.
//
// The store over the embedded documents is built once per process (`embedded`) and
// only read afterwards, by any number of threads. A validator with overlays works
// on a copy of its own, so the shared store never changes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/data_source/getatt_data.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/schema_validator/extension_store.hpp"
#include "formwork/schema_validator/ref_type_store.hpp"
#include "formwork/schema_validator/region_data.hpp"
#include "formwork/schema_validator/string_map.hpp"

namespace formwork::schema_validator {

// One type's schema: either the text of its record, decoded on first use and kept, or a
// schema given whole. Copies share the decoded schema; `edit` gives a copy a schema of
// its own first.
class SchemaSlot {
 public:
  // A schema given whole (overlays, tests).
  SchemaSlot(CompiledSchema schema);  // NOLINT(google-explicit-constructor)
  // The record text of a compiled-schema document; `keep` holds the text alive.
  static SchemaSlot encoded(std::string_view record, std::shared_ptr<const void> keep);
  // A record of the compiled-schema document embedded in the library, which lives as long
  // as the process and is strict JSON by construction: read without the syntax check.
  static SchemaSlot embedded_record(std::string_view record);

  // The schema, decoded now if this is the first use. A record that cannot be read raises
  // InternalFault, at this and every later call.
  const CompiledSchema& get() const;
  // The schema for changing: decoded, and held by this slot alone.
  CompiledSchema& edit();
  // Whether the schema has been decoded (or was given whole).
  bool is_decoded() const noexcept;

 private:
  struct Cell;
  SchemaSlot() = default;
  std::shared_ptr<Cell> cell_;
};

using SchemaMap = TextMap<SchemaSlot>;

// The seven document texts a store is built from.
struct StoreDocuments {
  std::string_view compiled_schemas;
  std::string_view ref_types;
  std::string_view resource_lifecycle;
  std::string_view lambda_runtimes;
  std::string_view extensions;
  std::string_view region_enums;
  std::string_view region_resource_types;

  // The embedded documents (decoded on first use).
  static StoreDocuments embedded();
};

class CompiledSchemaStore {
 public:
  // The process-wide store over the embedded documents, built by the first call.
  // Damaged embedded data raises InternalFault; a later call tries again.
  static std::shared_ptr<const CompiledSchemaStore> embedded();

  // A new store over the embedded documents and the process-wide GetAtt data.
  static CompiledSchemaStore load();

  // A store over the given documents and GetAtt data, for tests with small
  // fixture documents; the same checks and faults as `load`.
  static CompiledSchemaStore from_documents(const StoreDocuments& documents,
                                            std::shared_ptr<const GetattData> getatt);

  // Fills `region_resource_types` from the REGION_RESOURCE_TYPES text (regions
  // already present are replaced); an error text leaves the store unchanged.
  std::optional<std::string> load_region_data(std::string_view text);

  // True unless the availability table knows `region` and that region lacks the
  // type (so an empty table, or an unknown region, answers true).
  bool is_available_in_region(std::string_view resource_type, std::string_view region) const;
  // True when some region of the availability table offers the type.
  bool is_known_in_any_region(std::string_view resource_type) const;

  // The schema of `resource_type` (exact text), or nullptr.
  const CompiledSchema* schema(std::string_view resource_type) const {
    auto it = schemas.find(resource_type);
    return it == schemas.end() ? nullptr : &it->second.get();
  }

  // How many schemas of `schemas` are decoded (records read so far, and schemas given whole).
  std::size_t decoded_schema_count() const;

  SchemaMap schemas;
  RegionResourceTypes region_resource_types;
  RefTypeStore ref_types;
  LifecycleStore lifecycle;
  ExtensionStore extensions;
  RegionEnumStore region_enums;
};

// Whether the embedded schema of `resource_type` lets the value at `property_path` (dotted,
// from "Properties", list indexes as numbers: "Properties.Policies.0.PolicyDocument") be a
// string. False for an unknown type or a path the schema does not describe.
bool embedded_schema_allows_string(std::string_view resource_type, std::string_view property_path);

}  // namespace formwork::schema_validator
