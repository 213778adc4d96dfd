#pragma once
// SchemaValidator: the one object through which the rest of the system reaches the
// resource-provider schemas. Built once from a configuration (the built-in schemas
// plus the caller's overlay schemas, merged in list order), read-only afterwards
// except for the once-filled schema-metadata cell. Safe to share across threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/data_source/schema/additional_schema_source.hpp"
#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/overlay.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}

namespace formwork::schema_validator {

using data_source::AdditionalSchemaSource;
using data_source::SchemaSourceError;
using data_source::derived::PropertyValueType;
using data_source::derived::ResourceSchemaMetadata;
using diagnostics::Diagnostic;
using diagnostics::PhaseMetric;
using rules::RuleInfo;
using template_model::model::SemanticModel;

struct SchemaValidatorConfig {
  // Caller overlay schemas, merged over the built-in schemas in list order.
  std::vector<AdditionalSchemaSource> additional_schemas;
};

// The construction error: an overlay rejection (wrapped) or a source error (as is).
struct SchemaValidatorConfigError {
  std::variant<SchemaOverlayError, SchemaSourceError> error;

  bool is_overlay() const noexcept { return error.index() == 0; }
  bool is_source() const noexcept { return error.index() == 1; }
  const SchemaOverlayError* overlay() const noexcept { return std::get_if<0>(&error); }
  const SchemaSourceError* source() const noexcept { return std::get_if<1>(&error); }
  std::string message() const;
};

// The rule identifiers schema validation can emit, in listing order.
inline constexpr std::string_view SCHEMA_RULE_IDS[] = {
    "F3002", "F3003", "F3012", "F3014", "F3017", "F3018", "F3020", "F3021", "F3030", "W3030",
    "F3031", "F3032", "F3033", "F3034", "F3037", "E3040", "W9054", "F3058", "E3030", "F3006",
    "E9006", "E2531", "E2533", "E3710", "E1103", "W9003", "W2531", "W3696", "W3697", "W9009",
    "I9001", "I9002", "E3002", "E3031", "E3032", "E3717", "E3718", "E3719"};

struct ValidationOutcome {
  std::vector<Diagnostic> diagnostics;
  PhaseMetric metric;
};

class SchemaValidator {
 public:
  using MetadataCatalog = std::shared_ptr<const data_source::SchemaMetadataCatalog>;

  // A validator over the built-in schemas and the configured overlays; the built-in
  // validator when there are none.
  static Result<SchemaValidator, SchemaValidatorConfigError> create(
      const SchemaValidatorConfig& config);
  // A validator over the built-in schemas alone.
  static SchemaValidator new_default();

  SchemaValidator(SchemaValidator&&) noexcept;
  SchemaValidator& operator=(SchemaValidator&&) noexcept;
  SchemaValidator(const SchemaValidator&) = delete;
  SchemaValidator& operator=(const SchemaValidator&) = delete;
  ~SchemaValidator();

  // Findings of the schema walk over every resource of the model for `region`, in
  // walk order, with the time the walk took.
  ValidationOutcome validate(const SemanticModel& model,
                             std::optional<std::string_view> region) const;
  // Adds schema facts to the context of findings that already exist.
  void enrich_context(std::vector<Diagnostic>& diagnostics, const SemanticModel& model) const;

  // The schema rules, in listing order, as the rule registry describes them.
  static std::vector<RuleInfo> list_rules();
  // Whether a compiled schema is stored under exactly this name.
  bool has_resource_type(std::string_view resource_type) const;
  // Compiled schemas held: built-in types plus overlay types registered as new.
  std::uint32_t schema_count() const;
  // The base schema metadata with the overlay entries laid over it; built by the
  // first successful call and shared afterwards (the base catalog itself without overlays).
  Result<MetadataCatalog, data_source::SchemaMetadataError> schema_metadata_catalog() const;
  const OverlayCatalog& overlay_catalog() const noexcept { return *overlay_catalog_; }
  const PhaseMetric& load_metric() const noexcept { return load_metric_; }
  // The property value kinds and schema facts of one type; nothing for an unknown type.
  std::optional<ResourceSchemaMetadata> resource_schema_metadata(
      std::string_view resource_type) const;

  const CompiledSchemaStore& store() const noexcept { return *store_; }

 private:
  struct MetadataCell;

  SchemaValidator(std::shared_ptr<const CompiledSchemaStore> store,
                  std::shared_ptr<const OverlayCatalog> catalog, PhaseMetric load_metric);
  static SchemaValidator finish(std::shared_ptr<const CompiledSchemaStore> store,
                                std::shared_ptr<const OverlayCatalog> catalog,
                                std::size_t overlay_count,
                                std::chrono::steady_clock::time_point start);

  std::shared_ptr<const CompiledSchemaStore> store_;
  std::shared_ptr<const OverlayCatalog> overlay_catalog_;
  PhaseMetric load_metric_;
  std::unique_ptr<MetadataCell> metadata_;
};

}  // namespace formwork::schema_validator
