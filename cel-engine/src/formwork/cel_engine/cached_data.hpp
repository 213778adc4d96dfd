#pragma once
// CachedData: the reference data every native rule reads through its EvalContext. Loaded
// once per engine from the embedded documents, completed by the engine constructor with
// the validator's overlay facts, then read-only for the life of the engine.
#include <re2/re2.h>

#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/read_once.hpp"
#include "formwork/common/result.hpp"
#include "formwork/data_source/embedded_document.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/data_source/rule_tables.hpp"
#include "formwork/data_source/types.hpp"

namespace formwork::cel_engine {

// Hash and equality that let the sets and maps below be probed with a string_view.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// A read-mostly map whose copies share one table: the large decoded documents are read once
// per process and every engine's copy of the cached data points at the same table. A table
// given as a maker is made the first time it is read (once, for every copy; what the maker
// throws is kept, and that read and every later one raise InternalFault with its message).
// Changing a copy (tests do, the engine does not) first gives it a table of its own.
template <typename V>
class SharedStringMap {
 public:
  using Map = StringMap<V>;
  using const_iterator = typename Map::const_iterator;

  void defer(std::function<Map()> make) {
    table_.reset();
    deferred_ = std::make_shared<Deferred>();
    deferred_->make = std::move(make);
  }
  // Whether a deferred table has not been made yet.
  bool is_pending() const { return deferred_ != nullptr && !deferred_->table.is_read(); }

  const_iterator find(std::string_view key) const { return map().find(key); }
  bool contains(std::string_view key) const { return map().find(key) != map().end(); }
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  std::size_t size() const { return map().size(); }
  bool empty() const { return map().empty(); }
  const Map& map() const {
    static const Map none;
    if (deferred_) return *deferred_->get();
    return table_ ? *table_ : none;
  }

  void reserve(std::size_t n) { own().reserve(n); }
  std::size_t erase(std::string_view key) {
    const auto it = map().find(key);
    if (it == map().end()) return 0;
    own().erase(std::string(key));
    return 1;
  }
  template <typename K, typename T>
  auto insert_or_assign(K&& key, T&& value) {
    return own().insert_or_assign(std::forward<K>(key), std::forward<T>(value));
  }
  SharedStringMap& operator=(Map table) {
    deferred_.reset();
    table_ = std::make_shared<Map>(std::move(table));
    return *this;
  }

 private:
  struct Deferred {
    std::function<Map()> make;
    ReadOnce<std::shared_ptr<Map>> table;
    const std::shared_ptr<Map>& get() const {
      return table.get([this](std::shared_ptr<Map>& out) -> std::optional<std::string> {
        out = std::make_shared<Map>(make());
        return std::nullopt;
      });
    }
  };

  Map& own() {
    if (deferred_) {
      table_ = deferred_->get();
      deferred_.reset();
    }
    if (!table_) {
      table_ = std::make_shared<Map>();
    } else if (table_.use_count() > 1) {
      table_ = std::make_shared<Map>(*table_);
    }
    return *table_;
  }
  std::shared_ptr<Map> table_;
  std::shared_ptr<Deferred> deferred_;
};

using data_source::types::ArtifactCountEntry;

// One enumeration document: its text, read into JSON the first time a rule asks for it (a
// validation reads few of the twenty), or a document given whole. Copies share the reading.
class EnumDocument {
 public:
  EnumDocument(Json document);  // NOLINT(google-explicit-constructor)
  // `text` must outlive every copy unless `keep` holds it.
  EnumDocument(std::string name, std::string_view text, std::shared_ptr<const std::string> keep = nullptr);
  // A built-in document, decoded on the first read.
  EnumDocument(std::string name, const data_source::EmbeddedDocument& built_in);

  // The document, read now on the first call. A text that is not a usable enumeration
  // document raises InternalFault with the reader's message, at this and every later call.
  const Json& get() const;
  // Whether the document has been read (or was given whole).
  bool is_read() const noexcept;

  // The values a region-keyed document allows in `region`, or in any region when none is
  // given; none when the document lists no such region. Worked out once per region and kept
  // with the document, which every engine sharing the data shares.
  using AllowedValues = std::optional<std::set<std::string_view>>;
  const AllowedValues& flat_allowed_values(std::optional<std::string_view> region) const;

 private:
  struct Cell;
  std::shared_ptr<Cell> cell_;
};

// The texts CachedData is read from. `embedded()` names the built-in documents; tests
// replace single members with small documents of their own.
struct CachedDataSources {
  using GetattSource =
      std::function<Result<std::shared_ptr<const data_source::GetattData>, std::string>()>;

  std::string_view known_resource_types;
  GetattSource getatt_data;
  std::string_view stateful_resource_types;
  std::string_view retention_period_requirements;
  std::string_view primary_identifiers;
  std::string_view codepipeline_action_artifact_counts;
  std::string_view deprecated_resource_types;
  std::string_view sensitive_ports;
  std::string_view secretsmanager_arn_fields;
  std::string_view rule_data;
  std::string_view rule_tables;
  // A document read on first use: its text given, or a built-in document decoded when a rule
  // first reads it.
  struct LateText {
    LateText(std::string_view given) : text(given) {}  // NOLINT(google-explicit-constructor)
    LateText(const char* given) : text(given) {}       // NOLINT(google-explicit-constructor)
    LateText(const data_source::EmbeddedDocument* built_in) : document(built_in) {}  // NOLINT(google-explicit-constructor)
    std::string_view text;
    const data_source::EmbeddedDocument* document = nullptr;
  };
  // (enumeration name with its "data/" prefix, document text), in table order
  std::vector<std::pair<std::string, LateText>> enum_data;
  LateText iam_action_resource_patterns = std::string_view();

  static CachedDataSources embedded();
};

struct CachedData {
  StringSet known_resource_types;
  std::shared_ptr<const data_source::GetattData> getatt_data;
  std::shared_ptr<const data_source::SchemaMetadataCatalog> schema_metadata;
  // lower-case "service:action" -> ARN patterns, read on first use
  SharedStringMap<std::vector<std::string>> iam_action_resource_patterns;
  // "data/<enumeration>" -> the whole document, read on first use
  SharedStringMap<EnumDocument> enum_data;
  StringSet stateful_resource_types;
  StringMap<std::vector<std::string>> retention_period_requirements;
  StringMap<std::vector<std::string>> primary_identifiers;
  // "Owner/Category/Provider" -> artifact-count bounds
  StringMap<ArtifactCountEntry> codepipeline_action_artifact_counts;
  StringSet deprecated_resource_types;
  std::vector<std::uint16_t> sensitive_ports;
  std::vector<std::string> secretsmanager_arn_fields;
  StringSet classic_load_balancer_certificate_protocols;
  std::vector<std::string> fargate_supported_log_drivers;
  std::string fargate_log_driver_fix;
  std::vector<std::string> lambda_image_excluded_properties;
  StringSet lambda_reserved_environment_keys;
  StringSet load_balancer_v2_certificate_protocols;
  data_source::RuleTables rule_tables;
  std::shared_ptr<const re2::RE2> previous_generation_instance_regex;

  // The data of the embedded documents, read once per process; the error is the first failing
  // step's message.
  static Result<CachedData, std::string> load();
  // The same steps over other texts (tests give small fixture documents).
  static Result<CachedData, std::string> load_from(const CachedDataSources& sources);
};

// "Use 'a'", "Use 'a' or 'b'", "Use 'a', 'b', or 'c'"; no choices is an error.
Result<std::string, std::string> render_supported_choice_fix(const std::vector<std::string>& choices);

}  // namespace formwork::cel_engine
