/*
 * Builds a validator from the bundled schemas plus any additional ones and passes validation on to
 * the resource walk. Creation resolves the sources, applies them to a private copy of the store,
 * builds the overlay catalog from that copy and ends in finish, which records the load time.
 * Without additional schemas, the shared store is used directly. After that the store and catalog
 * are held as const; the state that still changes is the metadata catalog, built on first request
 * and kept behind a mutex.
 */
#include "formwork/schema_validator/schema_validator.hpp"

#include <fmt/format.h>


#include "formwork/common/log.hpp"
#include "formwork/schema_validator/overlay_data.hpp"
#include "formwork/schema_validator/string_map.hpp"
#include "formwork/schema_validator/validate/context_enrichment.hpp"
#include "formwork/schema_validator/validate/reference_types.hpp"
#include "formwork/schema_validator/validate/resource_walk.hpp"

namespace formwork::schema_validator {

namespace {
constexpr std::string_view LOG_TARGET = "schema_validator";
}  // namespace

std::string SchemaValidatorConfigError::message() const {
  // The error is one of two alternatives; when overlay() gives no pointer, the second one holds
  // the text, which is returned without a prefix.
  if (const auto* e = overlay()) return fmt::format("Failed to apply an additional schema: {}", e->message());
  return std::get<1>(error).message;
}

// The once-filled slot of the schema-metadata catalog.
struct SchemaValidator::MetadataCell {
  // Guards `value`, which stays unset until a build succeeds. A mutex cannot be moved, so the cell
  // sits behind a unique_ptr to keep the validator movable.
  std::mutex mutex;
  MetadataCatalog value;
};

SchemaValidator::SchemaValidator(std::shared_ptr<const CompiledSchemaStore> store,
                                 std::shared_ptr<const OverlayCatalog> catalog,
                                 PhaseMetric load_metric)
    : store_(std::move(store)),
      overlay_catalog_(std::move(catalog)),
      load_metric_(load_metric),
      metadata_(std::make_unique<MetadataCell>()) {}

// Defaulted here because destroying the unique_ptr needs the complete MetadataCell. A moved-from
// validator has no cell, so it must not be asked for the metadata catalog.
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;
SchemaValidator::~SchemaValidator() = default;

Result<SchemaValidator, SchemaValidatorConfigError> SchemaValidator::create(
    const SchemaValidatorConfig& config) {
  if (config.additional_schemas.empty()) return new_default();

  // The sources are resolved before the store is copied, so a bad source fails early. The clock
  // starts afterwards, which leaves the resolving out of the load time.
  std::vector<std::pair<std::string, Json>> resolved;
  resolved.reserve(config.additional_schemas.size());
  for (const auto& source : config.additional_schemas) {
    auto pair = source.resolve();
    if (!pair) return make_err(SchemaValidatorConfigError{std::move(pair).error()});
    resolved.push_back(std::move(pair).value());
  }

  const auto start = std::chrono::steady_clock::now();
  // The shared built-in store is never changed: overlays work on a copy.
  auto store = std::make_shared<CompiledSchemaStore>(*CompiledSchemaStore::embedded());
  std::vector<std::string> applied;  // each type once, in order of first application
  TextSet applied_names;
  OverlayBatch batch;
  for (auto& [name, schema] : resolved) {
    auto added = batch.apply(*store, name, schema);
    // Frees the parsed schema before the next one is compiled. It comes ahead of the error check
    // because neither path uses the schema again.
    schema = Json();  // compiled now: the parsed text is not needed again
    if (!added) return make_err(SchemaValidatorConfigError{std::move(added).error()});
    // True means the type was new to the store. That is logged but never refused, with a warning
    // for the AWS:: prefix, where a misspelt name is likely.
    if (*added) {
      if (name.size() >= 5 && name.starts_with("AWS::")) {
        log::warn(LOG_TARGET,
                  "Additional schema for '{}' matches no bundled resource type; registering it "
                  "as a new type. Check the type name if this was meant to extend an existing "
                  "type.",
                  name);
      } else {
        log::info(LOG_TARGET,
                  "Additional schema for '{}' registered as a new type (private/custom provider).",
                  name);
      }
    }
    // A type given twice is applied twice but listed once. Names A, B, A give the list A, B, while
    // the overlay count reported by finish is 3.
    if (applied_names.insert(name).second) applied.push_back(name);
  }
  // Runs once, after the last apply and before the catalog is built, because the catalog reads the
  // store.
  batch.finish(*store);

  auto catalog = build_validated_overlay_catalog(*store, applied);
  if (!catalog) return make_err(SchemaValidatorConfigError{std::move(catalog).error()});
  return finish(std::move(store), std::make_shared<const OverlayCatalog>(std::move(catalog).value()),
                resolved.size(), start);
}

SchemaValidator SchemaValidator::new_default() {
  const auto start = std::chrono::steady_clock::now();
  // No copy is needed since nothing will be applied; the empty catalog stands for no overlays.
  return finish(CompiledSchemaStore::embedded(), std::make_shared<const OverlayCatalog>(), 0, start);
}

SchemaValidator SchemaValidator::finish(std::shared_ptr<const CompiledSchemaStore> store,
                                        std::shared_ptr<const OverlayCatalog> catalog,
                                        std::size_t overlay_count,
                                        std::chrono::steady_clock::time_point start) {
  // The metric is taken while the validator is constructed, so the logging below is not part of
  // the load time.
  SchemaValidator validator(std::move(store), std::move(catalog), diagnostics::phase_metric(start));
  if (overlay_count > 0) {
    log::info(LOG_TARGET, "SchemaValidator initialized: {} schemas loaded, {} overlay schema(s) applied",
              validator.schema_count(), overlay_count);
  } else {
    log::info(LOG_TARGET, "SchemaValidator initialized: {} schemas loaded", validator.schema_count());
  }
  return validator;
}

ValidationOutcome SchemaValidator::validate(const SemanticModel& model,
                                            std::optional<std::string_view> region) const {
  const auto start = std::chrono::steady_clock::now();
  auto findings = validate_all_resources(*this, model, region);
  // The walk has finished by now, so the metric covers the whole of it.
  return ValidationOutcome{std::move(findings), diagnostics::phase_metric(start)};
}

void SchemaValidator::enrich_context(std::vector<Diagnostic>& diagnostics, const SemanticModel& model) const {
  enrich_schema_context(diagnostics, *this, model);
}

std::vector<RuleInfo> SchemaValidator::list_rules() {
  std::vector<RuleInfo> out;
  out.reserve(std::size(SCHEMA_RULE_IDS));
  for (auto id : SCHEMA_RULE_IDS) {
    // An id without a registered rule is left out, so the result may be shorter than the id list;
    // the order is that of SCHEMA_RULE_IDS.
    if (const auto* rule = rules::lookup_rule(id)) out.push_back(rule->to_rule_info());
  }
  return out;
}

bool SchemaValidator::has_resource_type(std::string_view resource_type) const {
  return store_->schema(resource_type) != nullptr;
}

std::uint32_t SchemaValidator::schema_count() const {
  return static_cast<std::uint32_t>(store_->schemas.size());
}

Result<SchemaValidator::MetadataCatalog, data_source::SchemaMetadataError>
SchemaValidator::schema_metadata_catalog() const {
  {
    std::lock_guard lock(metadata_->mutex);
    if (metadata_->value) return metadata_->value;
  }
  // Built outside the lock; concurrent first callers may each build one, one is kept.
  auto built = schema_metadata_catalog_with_overlays(*overlay_catalog_);
  // A failed build is returned but not stored, so the next call tries again.
  if (!built) return make_err(std::move(built).error());
  std::lock_guard lock(metadata_->mutex);
  // Checked again because another thread may have stored its catalog during the build. The first
  // one stored stays and this one is dropped, so callers get the same catalog.
  if (!metadata_->value) metadata_->value = std::move(built).value();
  return metadata_->value;
}

std::optional<ResourceSchemaMetadata> SchemaValidator::resource_schema_metadata(
    std::string_view resource_type) const {
  const auto* schema = store_->schema(resource_type);
  if (schema == nullptr) return std::nullopt;
  // Derived anew on each call from the validator's own store, so a type changed or added by an
  // overlay is described in its final form.
  return data_source::derived::resource_schema_metadata(*schema);
}

}  // namespace formwork::schema_validator
