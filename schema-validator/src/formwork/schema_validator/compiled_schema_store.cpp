/*
 * Builds the schema store from its document texts and answers schema and region questions from it.
 * build_store splits the compiled-schema document into one record per type without decoding it,
 * loads the other stores and files the extension lists under the schema names; SchemaSlot::get
 * decodes a record at its first use. Slots copied along with a store share one cell, so a decoded
 * schema is shared too, and edit gives a slot a cell of its own before the schema can be changed.
 */
#include "formwork/schema_validator/compiled_schema_store.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/read_once.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/json_members.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace formwork::schema_validator {

// State shared by a slot and its copies. It holds either a record still to be read or a schema
// given whole, in which case record and keep stay unused.
struct SchemaSlot::Cell {
  Cell() = default;
  explicit Cell(CompiledSchema given) : schema(std::move(given)) {}

  std::string_view record;
  // Owns the text that record points into; null for embedded records, whose text lives as long as
  // the process.
  std::shared_ptr<const void> keep;
  bool embedded = false;  // a record of the library's own document
  ReadOnce<CompiledSchema> schema;
};

SchemaSlot::SchemaSlot(CompiledSchema schema) : cell_(std::make_shared<Cell>(std::move(schema))) {}

SchemaSlot SchemaSlot::encoded(std::string_view record, std::shared_ptr<const void> keep) {
  SchemaSlot slot;
  slot.cell_ = std::make_shared<Cell>();
  slot.cell_->record = record;
  slot.cell_->keep = std::move(keep);
  return slot;
}

SchemaSlot SchemaSlot::embedded_record(std::string_view record) {
  SchemaSlot slot = encoded(record, nullptr);
  slot.cell_->embedded = true;
  return slot;
}

const CompiledSchema& SchemaSlot::get() const {
  const Cell& cell = *cell_;
  // The callback fills out and returns nothing on success, or returns the error text. Embedded
  // records go to the reader without the syntax check, other records to the checking one.
  return cell.schema.get([&cell](CompiledSchema& out) -> std::optional<std::string> {
    auto read = cell.embedded ? data_source::schema_json::read_embedded_compiled_schema(cell.record)
                              : data_source::schema_json::read_compiled_schema(cell.record);
    if (!read) return fmt::format("Embedded compiled schemas must be valid JSON: {}", read.error().message);
    out = std::move(read).value();
    return std::nullopt;
  });
}

CompiledSchema& SchemaSlot::edit() {
  // A shared cell is not changed in place. After a store is copied, the cell has 2 owners, so the
  // first edit copies the decoded schema into a new cell; the next edit finds 1 owner and reuses
  // it. The count is a valid test only while no other thread copies or drops this slot.
  if (cell_.use_count() != 1) *this = SchemaSlot(CompiledSchema(get()));
  (void)get();
  return cell_->schema.edit();
}

bool SchemaSlot::is_decoded() const noexcept { return cell_->schema.is_read(); }

std::size_t CompiledSchemaStore::decoded_schema_count() const {
  std::size_t n = 0;
  for (const auto& entry : schemas) n += entry.second.is_decoded() ? 1 : 0;
  return n;
}

namespace {

CompiledSchemaStore build_store(const StoreDocuments& documents, std::shared_ptr<const GetattData> getatt,
                                bool copy_text);

}  // namespace

StoreDocuments StoreDocuments::embedded() {
  namespace e = data_source::embedded;
  // The members are set by position and all have the same type, so a swapped pair would compile
  // and load the wrong document. Keep the order of the struct.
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

// Follows the path one segment at a time. For "Properties.Policies.0.PolicyDocument" the prefix is
// cut off, "Policies" is looked up among the type's properties, "0" steps to the items schema of
// Policies, and "PolicyDocument" is looked up in the properties of that schema. Each step is
// resolved against the type's definitions before the next one starts.
bool embedded_schema_allows_string(std::string_view resource_type, std::string_view property_path) {
  const auto store = CompiledSchemaStore::embedded();
  const data_source::compiled_schema::CompiledSchema* schema = store->schema(resource_type);
  constexpr std::string_view PROPERTIES = "Properties.";
  if (schema == nullptr || !property_path.starts_with(PROPERTIES)) return false;
  std::string_view rest = property_path.substr(PROPERTIES.size());
  // Each step's schema, kept while the walk reads the next one out of it.
  std::vector<data_source::compiled_schema::ResolvedSchema> chain;
  const data_source::compiled_schema::PropMap* members = &schema->properties;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view segment = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    const bool index =
        !segment.empty() && std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
    const data_source::compiled_schema::PropSchema* next = nullptr;
    // An all-digit segment is a list index only below some property; as the first segment it is
    // looked up as a property name. The number itself does not matter, since one items schema
    // stands for the elements.
    if (index && !chain.empty()) {
      next = chain.back()->items.get();
    } else {
      const auto it = members->find(std::string(segment));
      if (it != members->end()) next = &it->second;
    }
    if (next == nullptr) return false;
    chain.push_back(next->resolve(schema->definitions));
    members = &chain.back()->properties;
  }
  // A schema that states no type answers false, as does one whose type list lacks "string".
  if (chain.empty() || !chain.back()->type) return false;
  const auto& names = chain.back()->type->names;
  return std::find(names.begin(), names.end(), "string") != names.end();
}

CompiledSchemaStore CompiledSchemaStore::load() {
  // The embedded text lives as long as the process: records point into it.
  return build_store(StoreDocuments::embedded(), nullptr, false);
}

CompiledSchemaStore CompiledSchemaStore::from_documents(const StoreDocuments& documents,
                                                        std::shared_ptr<const GetattData> getatt) {
  return build_store(documents, std::move(getatt), true);
}

namespace {

CompiledSchemaStore build_store(const StoreDocuments& documents, std::shared_ptr<const GetattData> getatt,
                                bool copy_text) {
  std::string_view text = documents.compiled_schemas;
  std::shared_ptr<const std::string> owned;
  // Records are views, so a caller's text is copied once and the slots share that copy; the caller
  // may free its compiled-schema text afterwards.
  if (copy_text) {
    owned = std::make_shared<const std::string>(text);
    text = *owned;
  }
  SchemaMap schemas;
  schemas.reserve(2048);
  // A name given twice keeps its last record.
  auto indexed = data_source::for_each_member(
      text, data_source::schema_json::DOCUMENT_DEPTH_LIMIT, [&](std::string name, std::string_view record) {
        // The library's own document (not copied) is strict JSON by construction; a
        // document given from outside is checked as each record is first read.
        schemas.insert_or_assign(std::move(name),
                                 copy_text ? SchemaSlot::encoded(record, owned) : SchemaSlot::embedded_record(record));
      });
  if (indexed) throw InternalFault(fmt::format("Embedded compiled schemas must be valid JSON: {}", *indexed));
  if (schemas.empty()) throw InternalFault("Embedded compiled schemas must not be empty");

  RefTypeStore ref_types = getatt ? RefTypeStore::load(documents.ref_types, std::move(getatt))
                                  : RefTypeStore::load(documents.ref_types);
  LifecycleStore lifecycle = LifecycleStore::load(documents.resource_lifecycle, documents.lambda_runtimes);
  ExtensionStore extensions = ExtensionStore::load(documents.extensions);
  // Needs the complete set of type names, and has to come before schemas is moved into the store
  // below.
  extensions.remap_keys(schemas);
  auto region_enums = RegionEnumStore::load(documents.region_enums, copy_text);
  if (!region_enums) {
    throw InternalFault(fmt::format("Embedded region_enums data must be valid and populated: \"{}\"",
                                    region_enums.error()));
  }

  // The region table starts empty and is filled in place below, since its loader writes into an
  // existing table and returns an error text.
  CompiledSchemaStore store{std::move(schemas),    RegionResourceTypes{},
                            std::move(ref_types),  std::move(lifecycle),
                            std::move(extensions), std::move(region_enums).value()};
  if (auto error = load_region_resource_types(documents.region_resource_types, store.region_resource_types,
                                              copy_text)) {
    throw InternalFault(fmt::format(
        "Embedded region_resource_types data must be valid and populated: \"{}\"", *error));
  }
  return store;
}

}  // namespace

std::optional<std::string> CompiledSchemaStore::load_region_data(std::string_view text) {
  return load_region_resource_types(text, region_resource_types);
}

bool CompiledSchemaStore::is_available_in_region(std::string_view resource_type,
                                                 std::string_view region) const {
  if (region_resource_types.empty()) return true;
  auto it = region_resource_types.find(region);
  if (it == region_resource_types.end()) return true;
  const TextSet& types = it->second.get();
  return types.find(resource_type) != types.end();
}

// With an empty table this answers false while is_available_in_region answers true, so the two
// cannot stand in for each other.
bool CompiledSchemaStore::is_known_in_any_region(std::string_view resource_type) const {
  for (const auto& [region, table] : region_resource_types) {
    const TextSet& types = table.get();
    if (types.find(resource_type) != types.end()) return true;
  }
  return false;
}

}  // namespace formwork::schema_validator
