#pragma once
// The shared GetAtt data (GETATT_ATTRIBUTES) and schema metadata (SCHEMA_METADATA):
// parsed (the metadata: indexed) once per process on the first successful use and shared by
// reference. A failed parse is not remembered; the next use parses again.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"

namespace formwork::data_source {

struct GetattData {
  // resource type -> attribute names a template may read with Fn::GetAtt
  std::unordered_map<std::string, std::vector<std::string>> getatt_attributes;
  // resource type -> attribute or top-level property name -> JSON type name
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> getatt_attribute_types;
};

struct SchemaPropertyConstraints {
  std::optional<std::string> pattern;
  std::optional<std::uint64_t> min_length;
  std::optional<std::uint64_t> max_length;
  std::optional<std::uint64_t> min_items;
  std::optional<std::uint64_t> max_items;
  std::optional<bool> unique_items;
  std::optional<Json> minimum;  // a JSON number, integer or floating
  std::optional<Json> maximum;
  std::optional<std::string> format;
  Json extra = Json::object();  // every other key with its value, in document order
};

struct SchemaMetadataEntry {
  std::vector<std::string> properties;
  std::vector<std::string> required;
  std::unordered_map<std::string, std::string> property_types;
  std::unordered_map<std::string, std::vector<Json>> property_enums;
  std::unordered_map<std::string, SchemaPropertyConstraints> property_constraints;
  std::vector<std::string> required_xor;
  std::unordered_map<std::string, std::vector<std::string>> dependent_required;
  std::unordered_map<std::string, std::vector<std::string>> dependent_excluded;
  std::vector<std::string> required_or;
  // Whether no change to the resource's properties makes CloudFormation replace it: the
  // schema lists no create-only property, not even a conditionally create-only one.
  bool never_replaced = false;
  Json extra = Json::object();  // every other key with its value, in document order
};

using SchemaMetadataMap = std::unordered_map<std::string, SchemaMetadataEntry>;

// An error of one of the two shared documents. `document` is "getatt_attributes" or
// "schema_metadata".
struct SharedDataError {
  enum class Kind { Parse, Empty };
  Kind kind = Kind::Parse;
  std::string document;
  std::string reader_error;  // Parse only: the JSON reader's message

  // "Failed to parse embedded <document>: <reader error>" or
  // "Embedded <document> must not be empty".
  std::string message() const;
  // "Parse(<reader error>)" or "Empty".
  std::string debug() const;
  // The underlying reader error, for Parse only.
  std::optional<std::string> cause() const;
};

struct GetattDataError : SharedDataError {};
struct SchemaMetadataError : SharedDataError {};

// The serverless resource types whose GetAtt attributes are those of the resource the transform
// makes from them, each with that generated type, in this fixed order.
struct ServerlessAttributeSource {
  std::string_view serverless_type;
  std::string_view generated_type;
};
const std::vector<ServerlessAttributeSource>& serverless_attribute_sources();

// Strict readers of the document texts (only white space may follow the document).
Result<GetattData, GetattDataError> read_getatt_data(std::string_view text);
Result<SchemaMetadataMap, SchemaMetadataError> read_schema_metadata(std::string_view text);

// A process-wide slot filled by the first successful read of its source text.
template <typename T, typename E>
class SharedDocumentCell {
 public:
  using Reader = std::function<Result<T, E>(std::string_view)>;
  SharedDocumentCell(std::function<std::string_view()> source, Reader reader)
      : source_(std::move(source)), reader_(std::move(reader)) {}

  // A new reference to the stored value, reading the source when the slot is empty.
  // Racing first callers may each read; one value is stored and all receive it.
  Result<std::shared_ptr<const T>, E> get() const {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (value_) return value_;
    }
    auto read = reader_(source_());
    if (!read) return make_err(std::move(read).error());
    auto fresh = std::make_shared<const T>(std::move(read).value());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value_) value_ = std::move(fresh);
    return value_;
  }

 private:
  std::function<std::string_view()> source_;
  Reader reader_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const T> value_;
};

using GetattDataCell = SharedDocumentCell<GetattData, GetattDataError>;

// The schema metadata of every type, found by type name. Over a SCHEMA_METADATA document the
// types are indexed when the catalog is made and each type's entry is read the first time it
// is asked for (once, whichever thread asks first); an entry that cannot be read raises
// InternalFault at that and every later lookup of its type. Read-only once made: any number
// of threads may look types up.
class SchemaMetadataCatalog {
 public:
  // Indexes the document text: its `schema_metadata` object, each type once, at least one.
  // `text` must outlive the catalog unless `keep` holds it.
  static Result<SchemaMetadataCatalog, SchemaMetadataError> index(std::string_view text,
                                                                 std::shared_ptr<const void> keep = nullptr);
  // A catalog of entries given whole.
  explicit SchemaMetadataCatalog(SchemaMetadataMap entries = {});
  // `base` itself when `overlay` is empty; otherwise a catalog where each overlay entry
  // replaces the base entry of its type whole (the base is shared, not copied).
  static std::shared_ptr<const SchemaMetadataCatalog> layered(std::shared_ptr<const SchemaMetadataCatalog> base,
                                                               const SchemaMetadataMap& overlay);

  SchemaMetadataCatalog(SchemaMetadataCatalog&&) noexcept;
  SchemaMetadataCatalog& operator=(SchemaMetadataCatalog&&) noexcept;
  ~SchemaMetadataCatalog();

  // The entry of exactly this type, or nullptr.
  const SchemaMetadataEntry* find(std::string_view type) const;
  // Whether the catalog has the type (its entry is not read).
  bool contains(std::string_view type) const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // How many entries have been read so far (entries given whole count as read).
  std::size_t read_count() const;

 private:
  struct Slot;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using Slots = std::unordered_map<std::string, std::unique_ptr<Slot>, Hash, std::equal_to<>>;

  Slots slots_;
  std::shared_ptr<const void> keep_;
  std::shared_ptr<const SchemaMetadataCatalog> base_;  // consulted for types not in `slots_`
};

using SchemaMetadataCell = SharedDocumentCell<SchemaMetadataCatalog, SchemaMetadataError>;

// The process-wide values over the embedded documents.
Result<std::shared_ptr<const GetattData>, GetattDataError> shared_base_getatt_data();
Result<std::shared_ptr<const SchemaMetadataCatalog>, SchemaMetadataError> shared_base_schema_metadata();

}  // namespace formwork::data_source
