/*
 * Builds the lookup data that CEL rules read, from the embedded documents or from texts a caller
 * supplies. `load_cached_sources` works through the sources in a fixed order and returns the
 * message of the first that fails. The enumeration documents and the IAM table are only wrapped
 * there and are parsed on first use, so damage in them shows up then and not at load. `load` keeps
 * one result for the process and hands out copies, while `load_from` copies the texts whose
 * reading it defers, because the caller's may be gone by then.
 */
#include "formwork/cel_engine/cached_data.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "formwork/common/fault.hpp"
#include "formwork/common/read_once.hpp"
#include "formwork/common/json_read.hpp"
#include "formwork/data_source/data_files.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/rule_data.hpp"
#include "formwork/template_model/analyses/region_values.hpp"

namespace formwork::cel_engine {

namespace {

namespace ds = data_source;
using Error = std::string;

// Moves the strings out even when the range is passed as an lvalue, so the caller's list must not
// be read afterwards. Duplicates collapse into one entry.
template <typename Range>
StringSet to_set(Range&& items) {
  StringSet out;
  out.reserve(items.size());
  for (auto& s : items) out.insert(std::string(std::move(s)));
  return out;
}

// Values are moved out of the source and keys are copied. `emplace` does not overwrite, so if a
// key came twice the first value would stay.
template <typename V, typename Map>
StringMap<V> to_map(Map&& in) {
  StringMap<V> out;
  out.reserve(in.size());
  for (auto& [k, v] : in) out.emplace(k, std::move(v));
  return out;
}

// `what` is the key name of the data, so a fault reads like "Failed to parse embedded
// sensitive_ports data: ...".
std::string parse_failure(std::string_view what, const std::string& reader_error) {
  return fmt::format("Failed to parse embedded {} data: {}", what, reader_error);
}
std::string empty_failure(std::string_view what) {
  return fmt::format("Embedded {} data must not be empty", what);
}

// Step 12: one enumeration document.
Result<Json, Error> read_enum_document(const std::string& name, std::string_view text) {
  Json doc;
  try {
    // The parser reports faults by throwing. They are turned into an error value here, since the
    // caller expects a `Result`.
    doc = parse_json_text(text);
  } catch (const Json::exception& e) {
    return make_err(fmt::format("Failed to parse embedded enum data '{}': {}", name, e.what()));
  }
  // The type is tested before emptiness, so an array or a null gets the message about not being an
  // object.
  if (!doc.is_object()) return make_err(fmt::format("Embedded enum data '{}' must be an object", name));
  if (doc.empty()) return make_err(fmt::format("Embedded enum data '{}' must not be empty", name));
  for (const auto& [key, value] : doc.items()) {
    // Each member must itself be an object with content: {"a": {}} and {"a": []} are refused,
    // {"a": {"x": [1]}} passes.
    if (!value.is_object() || value.empty()) {
      return make_err(fmt::format("Embedded enum data '{}' must contain a nonempty data object", name));
    }
  }
  return doc;
}

// Declared ahead because `CachedData::load` and `load_from` call it above its definition, which
// stands in the second unnamed namespace below.
Result<CachedData, std::string> load_cached_sources(const CachedDataSources& src, bool texts_outlive);

// The IAM action table; damaged data raises InternalFault with the reader's message.
StringMap<std::vector<std::string>> read_iam_patterns(std::string_view text) {
  // Runs inside a deferred reader that returns the table itself, so faults leave as exceptions and
  // not as error values.
  auto r = ds::types::read_iam_action_resource_patterns(text);
  if (!r) throw InternalFault(parse_failure("iam_action_resource_patterns", r.error()));
  if (r->iam_action_resource_patterns.empty()) throw InternalFault(empty_failure("iam_action_resource_patterns"));
  // Checks the whole table before anything is handed out: no empty action name, no action without
  // patterns, no empty pattern.
  for (const auto& [action, patterns] : r->iam_action_resource_patterns) {
    if (action.empty()) throw InternalFault(std::string("Embedded IAM action name must not be empty"));
    if (patterns.empty()) {
      throw InternalFault(fmt::format("Embedded IAM action '{}' must have at least one resource pattern", action));
    }
    for (const auto& p : patterns) {
      if (p.empty()) throw InternalFault(fmt::format("Embedded IAM action '{}' contains an empty resource pattern", action));
    }
  }
  // Has to come after the checks, because it moves the pattern lists out of the parsed result.
  return to_map<std::vector<std::string>>(r->iam_action_resource_patterns);
}

}  // namespace

// The state behind an `EnumDocument`, held through a shared pointer so that copies of the handle
// can share one reading. A cell is filled in one of three ways: with a parsed document, with a
// text, or with a built-in document.
struct EnumDocument::Cell {
  Cell() = default;
  // The document arrives already parsed, so name, text and source stay at their defaults.
  explicit Cell(Json given) : document(std::move(given)) {}

  std::string name;
  std::string_view text;
  // Owns the bytes that `text` points into when the caller's text may not last. It is null when
  // the text outlives the process's use of it.
  std::shared_ptr<const std::string> keep;
  // A borrowed pointer; when set, it takes precedence over `text`.
  const ds::EmbeddedDocument* built_in = nullptr;
  ReadOnce<Json> document;
  // Sits next to the document because `flat_allowed_values` returns references that come out of
  // it.
  template_model::region_enums::FlatAllowedSets allowed;
};

EnumDocument::EnumDocument(Json document) : cell_(std::make_shared<Cell>(std::move(document))) {}

// Moving `keep` into the cell moves only the pointer and not the string it owns, so a `text` that
// views that string stays valid.
EnumDocument::EnumDocument(std::string name, std::string_view text, std::shared_ptr<const std::string> keep)
    : cell_(std::make_shared<Cell>()) {
  cell_->name = std::move(name);
  cell_->text = text;
  cell_->keep = std::move(keep);
}

// Stores the address without asking for the bytes, so nothing is decoded yet. The built-in
// document must outlive the cell.
EnumDocument::EnumDocument(std::string name, const ds::EmbeddedDocument& built_in)
    : cell_(std::make_shared<Cell>()) {
  cell_->name = std::move(name);
  cell_->built_in = &built_in;
}

const Json& EnumDocument::get() const {
  const Cell& cell = *cell_;
  // The callback follows the `ReadOnce` contract used here: it fills `out` and returns nullopt, or
  // returns a message and leaves `out` alone.
  return cell.document.get([&cell](Json& out) -> std::optional<std::string> {
    // The only place where a built-in enumeration document is asked for its bytes, which keeps the
    // cost of decoding out of loading.
    auto doc = read_enum_document(cell.name, cell.built_in != nullptr ? cell.built_in->bytes() : cell.text);
    if (!doc) return std::move(doc).error();
    out = std::move(doc).value();
    return std::nullopt;
  });
}

bool EnumDocument::is_read() const noexcept { return cell_->document.is_read(); }

// Calls `get` first, so the first query for a document may also be the one that parses it.
const EnumDocument::AllowedValues& EnumDocument::flat_allowed_values(std::optional<std::string_view> region) const {
  // The document's one member maps each region to its values.
  static const AllowedValues none;
  const Json& document = get();
  // A document that was handed in already parsed never went through `read_enum_document`, so its
  // shape has to be tested here. An unsuitable one gives the empty static set, which is safe to
  // return by reference after the call.
  if (!document.is_object() || document.empty() || !document.begin()->is_object()) return none;
  return cell_->allowed.get(*document.begin(), region);
}

// Writes the choices as a sentence in the order given. An empty list is an error, and its text
// names the Fargate log drivers, the list this is called with below.
Result<std::string, std::string> render_supported_choice_fix(const std::vector<std::string>& choices) {
  switch (choices.size()) {
    case 0:
      return make_err(std::string("Embedded Fargate supported log drivers must not be empty"));
    case 1:
      return fmt::format("Use '{}'", choices[0]);
    case 2:
      return fmt::format("Use '{}' or '{}'", choices[0], choices[1]);
    default: {
      std::string head;
      // Joins everything but the last choice. For a, b, c the head becomes a', 'b, and the outer
      // quotes come from the format string: Use 'a', 'b', or 'c'.
      for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
        if (i) head += "', '";
        head += choices[i];
      }
      return fmt::format("Use '{}', or '{}'", head, choices.back());
    }
  }
}

CachedDataSources CachedDataSources::embedded() {
  namespace em = ds::embedded;
  CachedDataSources s;
  s.known_resource_types = em::KNOWN_RESOURCE_TYPES_BYTES.bytes();
  // Passed as a callable, so the shared data is requested only when step 2 runs. Its error type is
  // reduced to the message, because the loader deals in strings.
  s.getatt_data = []() -> Result<std::shared_ptr<const ds::GetattData>, std::string> {
    auto r = ds::shared_base_getatt_data();
    if (!r) return make_err(r.error().message());
    return std::move(r).value();
  };
  s.stateful_resource_types = em::STATEFUL_RESOURCE_TYPES_BYTES.bytes();
  s.retention_period_requirements = em::RETENTION_PERIOD_REQUIREMENTS_BYTES.bytes();
  s.primary_identifiers = em::PRIMARY_IDENTIFIERS_BYTES.bytes();
  s.codepipeline_action_artifact_counts = em::CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES.bytes();
  s.deprecated_resource_types = em::DEPRECATED_RESOURCE_TYPES_BYTES.bytes();
  s.sensitive_ports = em::SENSITIVE_PORTS_BYTES.bytes();
  s.secretsmanager_arn_fields = em::SECRETSMANAGER_ARN_FIELDS_BYTES.bytes();
  s.rule_data = em::RULE_DATA_BYTES.bytes();
  s.rule_tables = em::RULE_TABLES_BYTES.bytes();
  s.enum_data.reserve(ds::CEL_ENUM_DATA_FILES.size());
  // All twenty, in table order; each is decoded when a rule first reads it.
  for (const auto& named : ds::CEL_ENUM_DATA_FILES) {
    // Hands over the document object and not its bytes, which is what sends the loader down its
    // deferred built-in branch.
    s.enum_data.emplace_back(std::string(named.name), named.document);
  }
  // Megabytes that only a template with IAM policies reads: decoded then.
  s.iam_action_resource_patterns = &em::IAM_ACTION_RESOURCE_PATTERNS_BYTES;
  return s;
}

Result<CachedData, std::string> CachedData::load() {
  // The embedded documents never change: they are read once per process, and each engine
  // takes a copy that its overlays may extend.
  static const Result<CachedData, std::string> embedded = load_cached_sources(CachedDataSources::embedded(), true);
  return embedded;
}

Result<CachedData, std::string> CachedData::load_from(const CachedDataSources& src) {
  // False means the caller's texts need to live only until this call returns.
  return load_cached_sources(src, false);
}

namespace {

// The steps of `load_from`; enumeration texts are kept by reference when they live as long
// as the process (the embedded ones), copied otherwise.
Result<CachedData, std::string> load_cached_sources(const CachedDataSources& src, bool texts_outlive) {
  namespace t = ds::types;
  CachedData d;

  // 1. known resource types
  {
    auto r = t::read_known_resource_types(src.known_resource_types);
    if (!r) return make_err(parse_failure("known_resource_types", r.error()));
    // Steps with a set or map share this pattern: parse, convert, then test the converted
    // container, so that the emptiness check covers what rules will see.
    d.known_resource_types = to_set(r->known_resource_types);
    if (d.known_resource_types.empty()) return make_err(empty_failure("known_resource_types"));
  }
  // 2. the process-wide GetAtt data
  {
    // An unset callable is treated like missing data; calling it would throw instead.
    if (!src.getatt_data) return make_err(std::string("Embedded getatt_attributes must not be empty"));
    auto r = src.getatt_data();
    if (!r) return make_err(std::move(r).error());
    // Takes over a shared pointer to constant data, so copies of `CachedData` refer to the same
    // GetAtt tables.
    d.getatt_data = std::move(r).value();
  }
  // 3. stateful resource types
  {
    auto r = t::read_stateful_resource_types(src.stateful_resource_types);
    if (!r) return make_err(parse_failure("stateful_resource_types", r.error()));
    d.stateful_resource_types = to_set(r->stateful_resource_types);
    if (d.stateful_resource_types.empty()) return make_err(empty_failure("stateful_resource_types"));
  }
  // 4. retention periods
  {
    auto r = t::read_retention_period_requirements(src.retention_period_requirements);
    if (!r) return make_err(parse_failure("retention_period_requirements", r.error()));
    d.retention_period_requirements = to_map<std::vector<std::string>>(r->retention_period_requirements);
    if (d.retention_period_requirements.empty()) return make_err(empty_failure("retention_period_requirements"));
  }
  // 5. primary identifiers
  {
    auto r = t::read_primary_identifiers(src.primary_identifiers);
    if (!r) return make_err(parse_failure("primary_identifiers", r.error()));
    d.primary_identifiers = to_map<std::vector<std::string>>(r->primary_identifiers);
    if (d.primary_identifiers.empty()) return make_err(empty_failure("primary_identifiers"));
  }
  // 6. CodePipeline artifact counts
  {
    auto r = t::read_codepipeline_artifact_counts(src.codepipeline_action_artifact_counts);
    if (!r) return make_err(parse_failure("codepipeline_action_artifact_counts", r.error()));
    d.codepipeline_action_artifact_counts = to_map<ArtifactCountEntry>(r->codepipeline_action_artifact_counts);
    if (d.codepipeline_action_artifact_counts.empty()) {
      return make_err(empty_failure("codepipeline_action_artifact_counts"));
    }
  }
  // 7. deprecated resource types
  {
    auto r = t::read_deprecated_resource_types(src.deprecated_resource_types);
    if (!r) return make_err(parse_failure("deprecated_resource_types", r.error()));
    d.deprecated_resource_types = to_set(r->deprecated_resource_types);
    if (d.deprecated_resource_types.empty()) return make_err(empty_failure("deprecated_resource_types"));
  }
  // 8. sensitive ports
  {
    auto r = t::read_sensitive_ports(src.sensitive_ports);
    if (!r) return make_err(parse_failure("sensitive_ports", r.error()));
    // Moved over as it was read, without going through `to_set` or `to_map`.
    d.sensitive_ports = std::move(r->sensitive_ports);
    if (d.sensitive_ports.empty()) return make_err(empty_failure("sensitive_ports"));
  }
  // 9. Secrets Manager ARN fields
  {
    auto r = t::read_secretsmanager_arn_fields(src.secretsmanager_arn_fields);
    if (!r) return make_err(parse_failure("secretsmanager_arn_fields", r.error()));
    d.secretsmanager_arn_fields = std::move(r->secretsmanager_arn_fields);
    if (d.secretsmanager_arn_fields.empty()) return make_err(empty_failure("secretsmanager_arn_fields"));
  }
  // 10. the small rule-data lists
  {
    auto r = ds::rule_data::read_rule_data(src.rule_data);
    if (!r) return make_err(fmt::format("Failed to parse embedded rule data: {}", r.error()));
    auto& rd = r.value();
    d.classic_load_balancer_certificate_protocols = to_set(rd.classic_load_balancer_certificate_protocols);
    // Must run before the driver list is moved away a few lines down. It also serves as the
    // emptiness check for that list, as it fails when there are no choices.
    auto fix = render_supported_choice_fix(rd.fargate_supported_log_drivers);
    if (!fix) return make_err(std::move(fix).error());
    d.fargate_log_driver_fix = std::move(fix).value();
    d.fargate_supported_log_drivers = std::move(rd.fargate_supported_log_drivers);
    // Tested on the parsed list before the move, unlike the sets around it, which are tested after
    // conversion.
    if (rd.lambda_image_excluded_properties.empty()) {
      return make_err(std::string("Embedded Lambda image excluded properties must not be empty"));
    }
    d.lambda_image_excluded_properties = std::move(rd.lambda_image_excluded_properties);
    d.lambda_reserved_environment_keys = to_set(rd.lambda_reserved_environment_keys);
    if (d.lambda_reserved_environment_keys.empty()) {
      return make_err(std::string("Embedded Lambda reserved environment keys must not be empty"));
    }
    d.load_balancer_v2_certificate_protocols = to_set(rd.load_balancer_v2_certificate_protocols);
    // Both protocol sets are checked last, so when several lists are empty the message about log
    // drivers, image properties or environment keys comes first.
    if (d.classic_load_balancer_certificate_protocols.empty()) {
      return make_err(std::string("Embedded classic load balancer certificate protocols must not be empty"));
    }
    if (d.load_balancer_v2_certificate_protocols.empty()) {
      return make_err(std::string("Embedded load balancer v2 certificate protocols must not be empty"));
    }
  }
  // 11. rule tables and the previous-generation pattern
  {
    auto r = ds::read_rule_tables_document(src.rule_tables);
    if (!r) return make_err(fmt::format("Failed to parse embedded rule tables: {}", r.error()));
    // Consumes the parsed tables and gives them back only if they hold together. The pattern
    // compiled next is taken from the validated copy.
    auto tables = ds::RuleTables::validate(std::move(r->rule_tables));
    if (!tables) return make_err(fmt::format("Embedded rule tables validation failed: {}", tables.error()));
    d.rule_tables = std::move(tables).value();
    // RE2 does not throw on a bad pattern, so `ok` has to be asked; Quiet keeps it from logging
    // the fault as well. An RE2 object cannot be copied, and the shared pointer is what lets
    // `CachedData` be copied while using one compiled pattern.
    auto re = std::make_shared<const re2::RE2>(d.rule_tables.previous_generation_instance_pattern,
                                               re2::RE2::Quiet);
    if (!re->ok()) {
      return make_err(fmt::format("Invalid previous_generation_instance_pattern '{}': {}",
                                  d.rule_tables.previous_generation_instance_pattern, re->error()));
    }
    d.previous_generation_instance_regex = std::move(re);
  }
  // 12. enumeration documents, each read on first use
  {
    d.enum_data.reserve(src.enum_data.size());
    for (const auto& [name, source] : src.enum_data) {
      // Two kinds of source meet here: a document object is kept by address, while a plain text
      // may need a copy of its own. In both cases a repeated name replaces the earlier entry.
      if (source.document != nullptr) {
        d.enum_data.insert_or_assign(name, EnumDocument(name, *source.document));
        continue;
      }
      auto keep = texts_outlive ? nullptr : std::make_shared<const std::string>(source.text);
      // The view must point into the kept copy and not at `source.text`, or it would dangle once
      // the caller frees its text. It is taken before `keep` is moved on the next line.
      const std::string_view kept = keep ? std::string_view(*keep) : source.text;
      d.enum_data.insert_or_assign(name, EnumDocument(name, kept, std::move(keep)));
    }
  }
  // 13. IAM action resource patterns, read (a built-in document decoded too) when a rule first
  // asks for them
  if (const ds::EmbeddedDocument* built_in = src.iam_action_resource_patterns.document) {
    // Captures the pointer by value, because `src` may be gone when the reader runs; the document
    // itself has to remain.
    d.iam_action_resource_patterns.defer([built_in] { return read_iam_patterns(built_in->bytes()); });
  } else {
    const std::string_view given = src.iam_action_resource_patterns.text;
    auto keep = texts_outlive ? nullptr : std::make_shared<const std::string>(given);
    const std::string_view text = keep ? std::string_view(*keep) : given;
    // `keep` is not used in the body, but its capture must stay: it owns the bytes that `text`
    // views until the deferred read takes place.
    d.iam_action_resource_patterns.defer([text, keep] { return read_iam_patterns(text); });
  }
  // 14. schema metadata: empty until the engine sets the validator's catalog
  d.schema_metadata = std::make_shared<const ds::SchemaMetadataCatalog>();
  return d;
}

}  // namespace

}  // namespace formwork::cel_engine
