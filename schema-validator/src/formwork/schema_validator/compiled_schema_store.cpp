#include "formwork/schema_validator/compiled_schema_store.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace formwork::schema_validator {

StoreDocuments StoreDocuments::embedded() {
  namespace e = data_source::embedded;
  return StoreDocuments{
      e::COMPILED_SCHEMAS_BYTES.bytes(),      e::REF_TYPES_BYTES.bytes(),
      e::RESOURCE_LIFECYCLE_BYTES.bytes(),    e::LAMBDA_RUNTIMES_BYTES.bytes(),
      e::EXTENSIONS_BYTES.bytes(),            e::REGION_ENUMS_BYTES.bytes(),
      e::REGION_RESOURCE_TYPES_BYTES.bytes(),
  };
}

std::shared_ptr<const CompiledSchemaStore> CompiledSchemaStore::embedded() {
  // A function-local static: built once, by the first caller (others wait); a
  // fault leaves it unbuilt for the next call. Never freed.
  static const std::shared_ptr<const CompiledSchemaStore>* store =
      new std::shared_ptr<const CompiledSchemaStore>(
          std::make_shared<const CompiledSchemaStore>(load()));
  return *store;
}

CompiledSchemaStore CompiledSchemaStore::load() {
  return from_documents(StoreDocuments::embedded(), nullptr);
}

CompiledSchemaStore CompiledSchemaStore::from_documents(const StoreDocuments& documents,
                                                        std::shared_ptr<const GetattData> getatt) {
  auto read = data_source::schema_json::read_compiled_schemas(documents.compiled_schemas);
  if (!read) {
    throw InternalFault(
        fmt::format("Embedded compiled schemas must be valid JSON: {}", read.error().message));
  }
  auto& ordered = read.value();
  if (ordered.empty()) throw InternalFault("Embedded compiled schemas must not be empty");
  SchemaMap schemas;
  schemas.reserve(ordered.size());
  while (!ordered.empty()) {
    auto node = ordered.extract(ordered.begin());
    schemas.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
  }

  RefTypeStore ref_types = getatt ? RefTypeStore::load(documents.ref_types, std::move(getatt))
                                  : RefTypeStore::load(documents.ref_types);
  LifecycleStore lifecycle = LifecycleStore::load(documents.resource_lifecycle, documents.lambda_runtimes);
  ExtensionStore extensions = ExtensionStore::load(documents.extensions);
  extensions.remap_keys(schemas);
  auto region_enums = RegionEnumStore::load(documents.region_enums);
  if (!region_enums) {
    throw InternalFault(fmt::format("Embedded region_enums data must be valid and populated: \"{}\"",
                                    region_enums.error()));
  }

  CompiledSchemaStore store{std::move(schemas),    RegionResourceTypes{},
                            std::move(ref_types),  std::move(lifecycle),
                            std::move(extensions), std::move(region_enums).value()};
  if (auto error = store.load_region_data(documents.region_resource_types)) {
    throw InternalFault(fmt::format(
        "Embedded region_resource_types data must be valid and populated: \"{}\"", *error));
  }
  return store;
}

std::optional<std::string> CompiledSchemaStore::load_region_data(std::string_view text) {
  return load_region_resource_types(text, region_resource_types);
}

bool CompiledSchemaStore::is_available_in_region(std::string_view resource_type,
                                                 std::string_view region) const {
  if (region_resource_types.empty()) return true;
  auto it = region_resource_types.find(region);
  if (it == region_resource_types.end()) return true;
  return it->second.find(resource_type) != it->second.end();
}

bool CompiledSchemaStore::is_known_in_any_region(std::string_view resource_type) const {
  for (const auto& [region, types] : region_resource_types) {
    if (types.find(resource_type) != types.end()) return true;
  }
  return false;
}

}  // namespace formwork::schema_validator
